#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time and tells whether any found a fault.
#
#   scripts/fuzz.sh <fuzz build folder> [seconds per target, default 600] [targets at a time,
#                   default 2] [release build folder, default build]
#
# Per target: a working corpus in <build>/fuzz/corpus/<target> (kept between runs, so a later run
# goes on from the last), seeded from fuzz/corpus/<target>, for the image targets from small
# copies of the test photos (tests/data) that fuzz_makeseeds writes once, and from the folder
# FUZZ_SEEDS names, when set. A finding (crash, sanitizer report, leak, hang, over 2 GB) is kept
# as <build>/fuzz/findings/<target>/* and fails the run; the target then starts again on its
# corpus until its time is used, so one finding does not end its search.
#
# Under the fuzzer's instrumentation and comparison hooks, on a loaded machine, a photo that an
# ordinary build reads in a fifth of a second can take tens of seconds; so the image targets get a
# long time-out, and every time-out input is run again on the release build's replay_<target>
# (target glarvin_fuzz_replays). Only one that runs past FUZZ_HANG_SECONDS (default 10) there, or
# fails there, is a finding; the others are kept in findings/<target>/slow/ and named as slow.
set -uo pipefail

build="${1:?usage: fuzz.sh <fuzz build folder> [seconds] [parallel] [release build folder]}"
seconds="${2:-600}"
parallel="${3:-2}"
root="$(cd "$(dirname "$0")/.." && pwd)"
release="${4:-$root/build}"
hang="${FUZZ_HANG_SECONDS:-10}"
work="$build/fuzz"

if [ -n "${FUZZ_SEEDS:-}" ] && [ ! -d "$FUZZ_SEEDS" ]; then
    echo "fuzz: FUZZ_SEEDS names no folder: $FUZZ_SEEDS" >&2
    exit 1
fi

# target, largest input in bytes, seconds before an input counts as hanging, seed folders besides
# its own
targets=(
    "imagefile 262144 60 seeds"
    "imagememory 262144 60 seeds"
    "plist 65536 10"
    "plistidentifier 65536 10"
    "handover 8192 10"
)

if [ ! -f "$work/seeds/.done" ]; then
    rm -rf "$work/seeds"
    mapfile -d '' photos < <(find "$root/tests/data" -type f ! -name '*.md' -print0 | sort -z)
    "$work/fuzz_makeseeds" "$work/seeds" "${photos[@]}" >/dev/null || {
        echo "fuzz: could not make the seed photos" >&2
        exit 1
    }
    touch "$work/seeds/.done"
fi

# The inputs a target left in its findings folder.
findings_of() {
    find "$1" -maxdepth 1 -type f \
        \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort
}

# Runs one target until its time is used, starting it again after each finding; <name>.rc holds
# 0, or 1 when a round stopped without leaving a finding (the target itself could not run).
run() {
    local name="$1" maxlen="$2" timeout="$3" extra="${4:-}"
    local corpus="$work/corpus/$name" findings="$work/findings/$name" log="$work/logs/$name.log"
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    : >"$log"
    local seeds=()
    [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
    [ -n "$extra" ] && seeds+=("$work/$extra")
    [ -n "${FUZZ_SEEDS:-}" ] && seeds+=("$FUZZ_SEEDS")
    local dict=()
    [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
    local end=$((SECONDS + seconds)) left=$seconds rc=0 before after
    while [ "$left" -gt 0 ]; do
        before=$(findings_of "$findings" | wc -l)
        LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
        ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
            "$work/fuzz_$name" -max_total_time="$left" -timeout="$timeout" -rss_limit_mb=2048 \
            -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
            "$corpus" "${seeds[@]}" >>"$log" 2>&1
        rc=$?
        [ "$rc" = 0 ] && break
        after=$(findings_of "$findings" | wc -l)
        if [ "$after" -le "$before" ]; then
            echo "fuzz: $name stopped (exit $rc) without a finding" >>"$log"
            rc=1
            break
        fi
        rc=0
        echo "fuzz: $name goes on after a finding, $((end - SECONDS)) s left" >>"$log"
        left=$((end - SECONDS))
    done
    echo "$rc" >"$work/logs/$name.rc"
}

# Times each time-out input of a target on the release build. One that finishes there within the
# hang bound is moved to slow/ with its time in slow/times.txt; the rest stay findings.
recheck_timeouts() {
    local name="$1" findings="$work/findings/$1" replay="$release/fuzz/replay_$1" input took
    mapfile -t inputs < <(find "$findings" -maxdepth 1 -type f -name 'timeout-*' | sort)
    [ ${#inputs[@]} -eq 0 ] && return
    if [ ! -x "$replay" ]; then
        echo "fuzz: no $replay to re-check the time-outs of $name on; they stay findings" >&2
        return
    fi
    for input in "${inputs[@]}"; do
        if took=$(timeout -k 5 "$hang" "$replay" "$input" 2>>"$work/logs/$name.replay.log"); then
            mkdir -p "$findings/slow"
            mv "$input" "$findings/slow/"
            echo "$(basename "$input"): ${took##*: }" >>"$findings/slow/times.txt"
        fi
    done
}

echo "fuzz: ${#targets[@]} targets, $seconds s each, $parallel at a time; logs in $work/logs/"
running=0
for entry in "${targets[@]}"; do
    # shellcheck disable=SC2086
    run $entry &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

failed=0
printf '%-12s %12s %10s %8s %8s %9s  %s\n' target runs execs/s cov ft corpus result
for entry in "${targets[@]}"; do
    name="${entry%% *}"
    log="$work/logs/$name.log"
    recheck_timeouts "$name"
    rc=$(cat "$work/logs/$name.rc" 2>/dev/null || echo 1)
    # Every round prints its own final figures: the runs are their sum.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{s += $1} END {print s}')
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    corpus=$(find "$work/corpus/$name" -type f | wc -l)
    mapfile -t found < <(findings_of "$work/findings/$name")
    result=clean
    if [ "$rc" != 0 ] || [ ${#found[@]} -gt 0 ]; then
        result="FAILED (exit $rc, ${#found[@]} finding(s))"
        failed=1
    fi
    slow="$work/findings/$name/slow/times.txt"
    [ -f "$slow" ] && result="$result; $(wc -l <"$slow") slow input(s), no hang on the release build"
    printf '%-12s %12s %10s %8s %8s %9s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "${cov:-?}" \
        "${ft:-?}" "$corpus" "$result"
    for f in "${found[@]}"; do
        echo "    $f"
    done
    [ -f "$slow" ] && sed 's/^/    slow: /' "$slow"
done

if [ "$failed" != 0 ]; then
    for entry in "${targets[@]}"; do
        name="${entry%% *}"
        [ "$(cat "$work/logs/$name.rc" 2>/dev/null)" = 0 ] &&
            [ -z "$(findings_of "$work/findings/$name")" ] && continue
        echo "---- $name: end of $work/logs/$name.log"
        grep -v '^#[0-9]' "$work/logs/$name.log" | tail -40
    done
    exit 1
fi
