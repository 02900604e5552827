#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time and tells whether any found a fault.
#
#   scripts/fuzz.sh <fuzz build folder> [seconds per target, default 600] [targets at a time, default 2]
#
# Per target: a working corpus in <build>/fuzz/corpus/<target> (kept between runs, so a later run
# goes on from the last), seeded from fuzz/corpus/<target> and, for the image targets, from small
# copies of the test photos (tests/data) that fuzz_makeseeds writes once. A finding (crash,
# sanitizer report, leak, hang past 10 s, over 2 GB) is kept as <build>/fuzz/findings/<target>/*
# and fails the run; the last lines of the target's log show its report.
set -uo pipefail

build="${1:?usage: fuzz.sh <fuzz build folder> [seconds] [parallel]}"
seconds="${2:-600}"
parallel="${3:-2}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$build/fuzz"

# target, largest input in bytes, seed folders besides its own
targets=(
    "imagefile 262144 seeds"
    "imagememory 262144 seeds"
    "plist 65536"
    "handover 8192"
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

run() {
    local name="$1" maxlen="$2" extra="${3:-}"
    local corpus="$work/corpus/$name" findings="$work/findings/$name" log="$work/logs/$name.log"
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    local seeds=()
    [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
    [ -n "$extra" ] && seeds+=("$work/$extra")
    local dict=()
    [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
    LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
        "$work/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
        "$corpus" "${seeds[@]}" >"$log" 2>&1
    echo $? >"$work/logs/$name.rc"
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
    rc=$(cat "$work/logs/$name.rc" 2>/dev/null || echo 1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    corpus=$(find "$work/corpus/$name" -type f | wc -l)
    mapfile -t found < <(find "$work/findings/$name" -type f \
        \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
    result=clean
    if [ "$rc" != 0 ] || [ ${#found[@]} -gt 0 ]; then
        result="FAILED (exit $rc${found:+, ${#found[@]} finding(s)})"
        failed=1
    fi
    printf '%-12s %12s %10s %8s %8s %9s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "${cov:-?}" \
        "${ft:-?}" "$corpus" "$result"
    for f in "${found[@]}"; do
        echo "    $f"
    done
done

if [ "$failed" != 0 ]; then
    for entry in "${targets[@]}"; do
        name="${entry%% *}"
        [ "$(cat "$work/logs/$name.rc" 2>/dev/null)" = 0 ] && continue
        echo "---- $name: end of $work/logs/$name.log"
        grep -v '^#[0-9]' "$work/logs/$name.log" | tail -40
    done
    exit 1
fi
