#!/usr/bin/env bash
# Formats the tree's C and C++ files with clang-format (.clang-format).
# Usage: scripts/format.sh          formats them in place
#        scripts/format.sh --check  changes nothing; fails naming each file
#                                   that is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" != "--check" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
status=0
output="$(clang-format --dry-run --Werror "${files[@]}" 2>&1)" || status=$?
if [ "$status" -ne 0 ]; then
  mapfile -t unformatted < <(printf '%s\n' "$output" | sed -n -E 's/^([^:]+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' | sort -u)
  if [ "${#unformatted[@]}" -eq 0 ]; then
    printf '%s\n' "$output" >&2
  else
    echo "These files are not formatted with the tree's .clang-format:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "Run 'make format' and commit the result." >&2
  fi
  exit 1
fi
echo "format: ${#files[@]} files formatted"
