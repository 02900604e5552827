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

failed=()
while IFS= read -r -d '' file; do
    "$format" --dry-run -Werror --style=file "$file" >/dev/null 2>&1 || failed+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')

if ((${#failed[@]} > 0)); then
    printf '%s\n' "${failed[@]}" >&2
    echo "checkformat: ${#failed[@]} file(s) differ from .clang-format" >&2
    exit 1
fi
echo "checkformat: every file matches .clang-format"
