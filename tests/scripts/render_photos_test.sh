#!/usr/bin/env bash
# bench/render_photos on a full disk (a file-size limit): it says why it failed and the output of
# an earlier run stays as it was, neither truncated nor replaced; with room it writes the picture.
#
#   render_photos_test.sh <render_photos> <photo>...
set -euo pipefail

render="${1:?usage: render_photos_test.sh <render_photos> <photo>...}"
shift
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() {
    echo "FAIL: $1" >&2
    exit 1
}

printf 'the output of an earlier run' >"$tree/out.png"
status=0
err=$( (ulimit -f 8 && QT_QPA_PLATFORM=offscreen "$render" 1.5 "$tree/out.png" "$@") 2>&1) ||
    status=$?
[ "$status" = 1 ] || fail "exit $status on a full disk, expected 1: $err"
[[ "$err" == *"File too large"* ]] || fail "the failure names no cause: $err"
[ "$(cat "$tree/out.png")" = "the output of an earlier run" ] || fail "the old output was changed"
[ "$(ls -A "$tree")" = "out.png" ] || fail "a temporary file was left: $(ls -A "$tree")"

QT_QPA_PLATFORM=offscreen "$render" 1.5 "$tree/out.png" "$@" || fail "no output with room"
[ "$(head -c 8 "$tree/out.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the output is not a PNG"
echo "PASS"
