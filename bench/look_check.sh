#!/bin/bash
# Renders the test photos with two builds of render_photos and compares every output:
#   bench/look_check.sh <reference render_photos> <new render_photos> <compare_pictures> <work dir>
# Full renders and previews at Strengths across the scale (or those in $STRENGTHS); fails when any
# level moves by more than 1.
set -u
reference=$1 candidate=$2 compare=$3 work=$4
testdata=$(cd "$(dirname "$0")/../tests/data" && pwd)
mkdir -p "$work"
sets=(
    "foyer:$testdata/brackets/foyer_5d3/14.jpg $testdata/brackets/foyer_5d3/15.jpg $testdata/brackets/foyer_5d3/16.jpg"
    "kitchen:$(ls "$testdata"/brackets/kitchen_70d/*.jpg | tr '\n' ' ')"
    "window:$(ls "$testdata"/brackets/window/*.jpg | tr '\n' ' ')"
    "rx100:$(ls "$testdata"/brackets/rx100_tiny/*.JPG | tr '\n' ' ')"
    "single:$testdata/meta/Landscape_1.jpg"
)
failed=0
for set in "${sets[@]}"; do
    name=${set%%:*} photos=${set#*:}
    for strength in ${STRENGTHS:-0 0.4 1 1.5 2 2.5 3}; do
        for mode in full preview; do
            args=()
            [ "$mode" = preview ] && args=(--preview 970x647)
            out="$work/$name-$strength-$mode"
            # shellcheck disable=SC2086
            "$reference" "${args[@]}" "$strength" "$out-ref.png" $photos || { echo "$out: reference failed"; failed=1; continue; }
            # shellcheck disable=SC2086
            "$candidate" "${args[@]}" "$strength" "$out-new.png" $photos || { echo "$out: new build failed"; failed=1; continue; }
            printf '%-40s ' "$name $strength $mode"
            "$compare" "$out-ref.png" "$out-new.png" || failed=1
        done
    done
done
exit $failed
