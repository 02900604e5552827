#!/bin/sh
# Builds the alignment tool's archive from the installed tool:
#
#   align_image_stack        launcher: runs bin/align_image_stack with lib/ as its library path
#   bin/align_image_stack    the installed binary
#   lib/                     every library the binary loads (ldd), except the C library family and
#                            the loader, which every system has
#   MANIFEST.sha256          SHA-256 of every other file, checked by the delivery
#
# so the unpacked folder runs on a machine without the tool's package, even with an empty
# environment. File times are fixed, so the same inputs give the same archive.
#
# Usage: aispackage.sh <installed align_image_stack> <output .zip>
set -eu

tool=$1
out=$2

[ -x "$tool" ] || { echo "aispackage: no executable tool at $tool" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/aispackage.XXXXXXXX")
trap 'rm -rf "$stage"' EXIT INT TERM
mkdir "$stage/bin" "$stage/lib"

cp -L "$tool" "$stage/bin/align_image_stack"
chmod 0755 "$stage/bin/align_image_stack"

# Libraries by the name the loader asks for (the soname, left of "=>"), copied from the file the
# name resolves to. The glibc family and the loader stay out: they must match the running kernel
# and system, and every system has them.
ldd "$tool" | while read -r name arrow path rest; do
    [ "$arrow" = "=>" ] || continue
    case "$name" in
        linux-vdso.so.*|ld-linux*|libc.so.*|libm.so.*|libpthread.so.*|libdl.so.*|librt.so.*|\
        libresolv.so.*|libutil.so.*|libanl.so.*|libnsl.so.*|libmvec.so.*|libBrokenLocale.so.*|\
        libnss_*|libthread_db.so.*|libcrypt.so.*)
            continue ;;
    esac
    [ -f "$path" ] || { echo "aispackage: $name does not resolve ($path)" >&2; exit 1; }
    cp -L "$path" "$stage/lib/$name"
    chmod 0644 "$stage/lib/$name"
done

cat > "$stage/align_image_stack" <<'EOF'
#!/bin/sh
# Runs the alignment tool shipped beside this file with the libraries shipped beside it. exec, so a
# signal sent to this process reaches the tool itself.
case $0 in
    */*) here=${0%/*} ;;
    *) here=. ;;
esac
here=$(cd -- "$here" && pwd -P) || exit 127
LD_LIBRARY_PATH="$here/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
exec "$here/bin/align_image_stack" "$@"
EOF
chmod 0755 "$stage/align_image_stack"

(cd "$stage" && find . -type f ! -name MANIFEST.sha256 | LC_ALL=C sort | sed 's|^\./||' \
    | while read -r f; do sha256sum "$f"; done > MANIFEST.sha256)
chmod 0644 "$stage/MANIFEST.sha256"

find "$stage" -exec touch -h -d '2000-01-01 00:00:00 UTC' {} +

mkdir -p "$(dirname "$out")"
tmp="$out.partial.$$"
rm -f "$tmp"
(cd "$stage" && LC_ALL=C find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./||' \
    | zip -q -X -@ "$tmp")
mv -f "$tmp" "$out"
