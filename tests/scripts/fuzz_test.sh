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
# (timeout-slow, timeout-hang, crash-x, or none) and stops as libFuzzer does on a finding; a later
# round runs to its end. Each round prints its runs and writes its arguments to calls.<target>.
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
esac
exit 0
SH
    # The release build's replay: a "hang" input never ends, any other returns at once.
    cat >"$replays/replay_$name" <<'SH'
#!/usr/bin/env bash
grep -q hang "$1" && sleep 60
echo "$1: 0.150 s"
SH
    chmod +x "$fuzz/fuzz_$name" "$replays/replay_$name"
done

# Ten seconds a target: a stand-in's round takes a moment, but on a loaded machine a few seconds,
# and the time left must outlast the first round for the second to start. A clean round ends the
# target at once, so the run takes no longer for it.
status=0
output=$(FUZZ_SEEDS="$tree/extra" FUZZ_HANG_SECONDS=2 \
    bash "$script" "$tree/build-fuzz" 10 4 "$tree/build" 2>&1) || status=$?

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
for name in imagefile imagememory handover; do
    [ "$(wc -l <"$fuzz/calls.$name")" = 2 ] || fail "$name did not go on after its finding"
done
for name in imagefile imagememory plist plistidentifier handover; do
    grep -q -- " $tree/extra\$" "$fuzz/calls.$name" || fail "$name did not get the FUZZ_SEEDS folder"
done

# A target that cannot run at all stops at once and fails the run, rather than starting again.
rm -f "$fuzz"/calls.*
printf '#!/usr/bin/env bash\necho "$*" >>"$(dirname "$0")/calls.plist"\nexit 1\n' >"$fuzz/fuzz_plist"
status=0
output=$(FUZZ_HANG_SECONDS=2 bash "$script" "$tree/build-fuzz" 3 4 "$tree/build" 2>&1) || status=$?
[ "$status" = 1 ] || fail "a target that cannot run passed"
[ "$(wc -l <"$fuzz/calls.plist")" = 1 ] || fail "a target that cannot run was started again"
[[ $(row plist) == *"FAILED (exit 1, 0 finding(s))"* ]] || fail "plist: the failed start is not named"

# A FUZZ_SEEDS that is no folder is refused before anything runs.
if FUZZ_SEEDS="$tree/none" bash "$script" "$tree/build-fuzz" 3 4 "$tree/build" >/dev/null 2>&1; then
    fail "a missing FUZZ_SEEDS folder was accepted"
fi
echo "PASS"
