#!/usr/bin/env bash
# bench/render_photos on a full disk (a file-size limit): it says why it failed and the output of
# an earlier run stays as it was, neither truncated nor replaced; with room it writes the picture.
# A damaged photo is refused as the window refuses it.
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
# The photos are read by the program's own reader, as the window reads them: a photo with 512
# bytes of its picture data overwritten is refused with the reader's cause (Qt's reader, which
# rendered before, gives such a photo with grey rows).
cp "$1" "$tree/damaged.jpg"
size=$(stat -c %s "$1")
printf '%*s' 512 '' | tr ' ' 'Z' |
    dd of="$tree/damaged.jpg" bs=1 seek=$((size - 4096)) conv=notrunc status=none
status=0
err=$(QT_QPA_PLATFORM=offscreen "$render" 1.5 "$tree/hdr.png" "$tree/damaged.jpg" 2>&1) ||
    status=$?
[ "$status" = 1 ] || fail "exit $status for a damaged photo, expected 1: $err"
[[ "$err" == *"Could not read “damaged.jpg”: its picture data is damaged (Corrupt JPEG data"* ]] ||
    fail "the damaged photo was not refused with its cause: $err"
[ ! -e "$tree/hdr.png" ] || fail "a damaged photo was rendered"
echo "PASS"
