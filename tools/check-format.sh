#!/usr/bin/env bash
# Fails when a C++ file of the tree is not in the project's clang-format style.
# Run `bash tools/check-format.sh --fix` to reformat them in place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v -E '(^|/)(build[^/]*)/')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/kestrova-format.$$; then
  echo "These files are not formatted (bash tools/check-format.sh --fix):" >&2
  grep -o '^[^:]*\.\(cpp\|h\):' /tmp/kestrova-format.$$ | sort -u | sed 's/:$//' >&2
  rm -f /tmp/kestrova-format.$$
  exit 1
fi
rm -f /tmp/kestrova-format.$$
