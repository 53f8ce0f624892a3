#!/usr/bin/env bash
# Formats every C and C++ source of the tree in place with clang-format 16 and
# the checked-in .clang-format. With --check it changes nothing, lists the
# files whose formatting differs and exits 1 when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format-16}

mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')

if [ "${1:-}" = "--check" ]; then
  differ=()
  for f in "${files[@]}"; do
    "$clang_format" --style=file "$f" | cmp -s - "$f" || differ+=("$f")
  done
  if [ ${#differ[@]} -gt 0 ]; then
    echo "format: these files differ from clang-format (run scripts/format.sh):"
    printf '  %s\n' "${differ[@]}"
    exit 1
  fi
  echo "format: ${#files[@]} files formatted"
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 20 "$clang_format" --style=file -i
fi
