#!/usr/bin/env bash
# Checks every tracked C++ file against .clang-format without changing any: lists the files that
# differ and fails when there is one. To format a file: clang-format -i <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$format" ]]; then
    echo "checkformat: clang-format is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi

# Files go to clang-format in batches on every core; it names each file that differs in its
# "code should be clang-formatted" complaints.
report=$(git ls-files -z -- '*.cpp' '*.h' |
    xargs -0 -n 24 -P "$(nproc)" "$format" --dry-run -Werror --style=file 2>&1 >/dev/null || true)
failed=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" |
    sort -u)
if [[ -n "$failed" ]]; then
    echo "$failed" >&2
    echo "checkformat: $(wc -l <<<"$failed") file(s) differ from .clang-format" >&2
    exit 1
fi
if grep -q 'error' <<<"$report"; then
    echo "$report" >&2
    echo "checkformat: clang-format could not check every file" >&2
    exit 1
fi
echo "checkformat: every file matches .clang-format"
