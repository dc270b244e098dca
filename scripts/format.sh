#!/usr/bin/env bash
# Checks that every C++ file under src, tests and bench is laid out as .clang-format says, and
# fails naming each line that is not. With --fix, rewrites the files instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
elif ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "The files above are not laid out as .clang-format says; scripts/format.sh --fix does it." >&2
  exit 1
fi
