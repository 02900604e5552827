#!/usr/bin/env bash
# Fails when a library includes a layer above it or one beside it (kit and engine; the windows).
#
#   scripts/checklayers.sh [source root]      (default: the repository this script lives in)
#
# Layers, lowest first; a layer may include its own folder and any layer of a lower rank. Layers
# of one rank stand side by side and may not include each other: kit and engine, and the windows
# (document, welcome, reporter, install), which reach one another only through the services the
# application layer declares (app/services.h) and main.cpp installs.
set -euo pipefail

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

declare -A rank=(
    [framework]=0 [os]=0
    [effects]=1
    [platform]=2
    [metadata]=3
    [imaging]=4
    [kit]=5 [engine]=5
    [app]=6
    [controls]=7
    [document]=8 [welcome]=8 [reporter]=8 [install]=8
)

failures=0
for layer in "${!rank[@]}"; do
    dir="$root/src/$layer"
    [[ -d "$dir" ]] || continue
    while IFS=: read -r file line text; do
        [[ "$text" =~ include[[:space:]]*[\"\<]([a-z_]+)/ ]] || continue
        target=${BASH_REMATCH[1]}
        [[ -n "${rank[$target]+set}" ]] || continue
        [[ "$target" == "$layer" ]] && continue
        mine=${rank[$layer]}
        theirs=${rank[$target]}
        if ((theirs >= mine)); then
            echo "${file#"$root"/}:$line: $layer includes $target, a layer it may not reach" >&2
            failures=$((failures + 1))
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z_]+/' \
                 --include='*.h' --include='*.cpp' "$dir" || true)
done

if ((failures > 0)); then
    echo "checklayers: $failures include(s) against the layer order" >&2
    exit 1
fi
echo "checklayers: every layer includes only layers below it"
