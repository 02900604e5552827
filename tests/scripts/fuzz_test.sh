#!/usr/bin/env bash
# The fuzz script on stand-in targets: a time-out input that runs quickly on the release build is
# slow, not a finding; one that also runs too long there, or a crash, is a finding; a target goes on
# after a finding until its time is used; every round's runs count; FUZZ_SEEDS reaches every target.
set -euo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/fuzz.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fuzz="$tree/build-fuzz/fuzz"
replays="$tree/build/fuzz"
mkdir -p "$fuzz/seeds" "$replays" "$tree/extra"
touch "$fuzz/seeds/.done"

# A stand-in for a libFuzzer target. Its first round leaves the input named by its target
# (timeout-slow, timeout-hang, crash-x, or none) and stops as libFuzzer does on a finding; the
# round after a finding runs to its end. A round beyond those stops without a finding, as a target
# that cannot run, so a script that starts one too many ends and fails rather than fuzzing on. Each
# round prints its runs and writes its arguments to calls.<target>. The rounds end on their own,
# never on the time given: however slowly a loaded machine runs them, each round the check needs
# is started.
for name in imagefile imagememory plist plistidentifier handover; do
    cat >"$fuzz/fuzz_$name" <<'SH'
#!/usr/bin/env bash
name=$(basename "$0"); name=${name#fuzz_}
calls="$(dirname "$0")/calls.$name"
prefix=$(printf '%s\n' "$@" | sed -n 's/^-artifact_prefix=//p')
round=$(( $( [ -f "$calls" ] && wc -l <"$calls" || echo 0) + 1 ))
echo "$*" >>"$calls"
echo "#100 DONE cov: 7 ft: 9 corp: 3/30b"
echo "stat::number_of_executed_units: 100"
echo "stat::average_exec_per_sec: 50"
case "$round:$name" in
1:imagefile) echo slow >"${prefix}timeout-slow"; exit 70 ;;
1:imagememory) echo hang >"${prefix}timeout-hang"; exit 70 ;;
1:handover) echo x >"${prefix}crash-x"; exit 1 ;;
1:* | 2:imagefile | 2:imagememory | 2:handover) exit 0 ;;
esac
echo "round $round of $name was not expected" >&2
exit 1
SH
    # The release build's replay: a "hang" input never ends, any other returns at once, from the
    # shell's own commands alone.
    cat >"$replays/replay_$name" <<'SH'
#!/bin/sh
read -r input <"$1"
[ "$input" = hang ] && exec sleep 600
echo "$1: 0.150 s"
SH
    chmod +x "$fuzz/fuzz_$name" "$replays/replay_$name"
done

# An hour a target, which no round here comes near: each target ends when a round ends clean.
# The hang bound is the one wait: the hanging input takes all of it, the slow one a single start
# of the shell within it.
budget=3600
status=0
output=$(FUZZ_SEEDS="$tree/extra" FUZZ_HANG_SECONDS=10 \
    bash "$script" "$tree/build-fuzz" "$budget" 4 "$tree/build" 2>&1) || status=$?

fail() {
    printf 'FAIL: %s\n---- output\n%s\n' "$1" "$output" >&2
    exit 1
}
[ "$status" = 1 ] || fail "exit $status, expected 1 for the hang and the crash"
row() { grep "^$1 " <<<"$output" || fail "no row for $1"; }
[[ $(row imagefile) == *" 200 "*"clean; 1 slow input(s)"* ]] ||
    fail "imagefile: the slow input must not be a finding, and both rounds' runs must count"
[ -f "$fuzz/findings/imagefile/slow/timeout-slow" ] || fail "the slow input was not kept"
[[ $(row imagememory) == *FAILED* ]] || fail "imagememory: a hang on the release build is a finding"
[ -f "$fuzz/findings/imagememory/timeout-hang" ] || fail "the hanging input left the findings"
[[ $(row handover) == *FAILED* ]] || fail "handover: a crash is a finding"
[[ $(row plist) == *" 100 "*clean ]] || fail "plist: a clean target"
[[ $(row plistidentifier) == *" 100 "*clean ]] || fail "plistidentifier: a clean target"
# A round after each finding, and a clean round ends the target.
for target in "imagefile 2" "imagememory 2" "handover 2" "plist 1" "plistidentifier 1"; do
    name=${target% *}
    [ "$(wc -l <"$fuzz/calls.$name")" = "${target#* }" ] ||
        fail "$name ran $(wc -l <"$fuzz/calls.$name") round(s), expected ${target#* }"
done
for name in imagefile imagememory plist plistidentifier handover; do
    grep -q -- " $tree/extra\$" "$fuzz/calls.$name" || fail "$name did not get the FUZZ_SEEDS folder"
done

# A target that cannot run at all stops at once and fails the run, rather than starting again;
# the others are clean, so the run fails for it alone.
rm -f "$fuzz"/calls.*
for name in imagefile imagememory plistidentifier handover; do
    printf '#!/usr/bin/env bash\nexit 0\n' >"$fuzz/fuzz_$name"
done
printf '#!/usr/bin/env bash\necho "$*" >>"$(dirname "$0")/calls.plist"\nexit 1\n' >"$fuzz/fuzz_plist"
status=0
output=$(bash "$script" "$tree/build-fuzz" "$budget" 4 "$tree/build" 2>&1) || status=$?
[ "$status" = 1 ] || fail "a target that cannot run passed"
[ "$(wc -l <"$fuzz/calls.plist")" = 1 ] || fail "a target that cannot run was started again"
[[ $(row plist) == *"FAILED (exit 1, 0 finding(s))"* ]] || fail "plist: the failed start is not named"

# A FUZZ_SEEDS that is no folder is refused before anything runs.
if FUZZ_SEEDS="$tree/none" bash "$script" "$tree/build-fuzz" "$budget" 4 "$tree/build" \
    >/dev/null 2>&1; then
    fail "a missing FUZZ_SEEDS folder was accepted"
fi
echo "PASS"
