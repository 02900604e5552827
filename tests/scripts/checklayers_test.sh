#!/usr/bin/env bash
# The layer check on a small tree: it must name every include that reaches up or sideways (one
# window into another among them), and pass a tree whose includes only reach down.
set -euo pipefail

check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/checklayers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/src/{framework,imaging,kit,engine,app,controls,document,welcome}
cat >"$tree/src/engine/render.cpp" <<'CPP'
#include "render.h"
#include "engine/tonemapping.h"
#include "imaging/cgimage.h"
#include "app/constants.h"
  #  include <kit/progress.h>
CPP
echo '#include "framework/guard.h"' >"$tree/src/imaging/cgimage.h"
echo '#include "welcome/welcomewindow.h"' >"$tree/src/document/mainwindow.cpp"
echo '#include "controls/metalbutton.h"' >"$tree/src/welcome/welcomewindow.cpp"
echo '#include "document/mainwindow.h"' >"$tree/src/app/app.cpp"
echo '#include "framework/dialogs.h"' >"$tree/src/kit/progress.h"

if output=$(bash "$check" "$tree" 2>&1); then
    echo "FAIL: a tree with upward includes passed" >&2
    exit 1
fi
expected=$'src/app/app.cpp:1: app includes document, a layer it may not reach
src/document/mainwindow.cpp:1: document includes welcome, a layer it may not reach
src/engine/render.cpp:4: engine includes app, a layer it may not reach
src/engine/render.cpp:5: engine includes kit, a layer it may not reach'
found=$(grep 'may not reach$' <<<"$output" | sort)
if [[ "$found" != "$expected" ]]; then
    printf 'FAIL: expected\n%s\ngot\n%s\n' "$expected" "$output" >&2
    exit 1
fi

rm "$tree/src/engine/render.cpp" "$tree/src/app/app.cpp" "$tree/src/document/mainwindow.cpp"
if ! bash "$check" "$tree" >/dev/null; then
    echo "FAIL: a tree with downward includes only was refused" >&2
    exit 1
fi
echo "PASS"
