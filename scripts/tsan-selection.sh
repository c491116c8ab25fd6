#!/usr/bin/env bash
# Usage: scripts/tsan-selection.sh <test-folders file> <labels> <base commit>
# Prints, of the labels ("A|B|…", each the module of the test program
# <label>Tests), those whose test program reaches a folder with a change
# since the base commit, joined by "|" (empty when none). Says on standard
# error which ran and why. Every label is chosen when the base is not in
# the clone or a change touches the build's settings or a file that belongs
# to no module (the backend script, the pages, a tool the tests start).
# The test-folders file is written by CMake (cmake/TestFolders.cmake).
set -euo pipefail

folders_file="$1"
labels="$2"
base="$3"

all() {
  echo "ThreadSanitizer: every program ($1)" >&2
  echo "$labels"
  exit 0
}

[ -r "$folders_file" ] || all "no list of the programs' folders"
git cat-file -e "${base}^{commit}" 2>/dev/null || all "the clone lacks the base commit ${base}"

# The module folders, deepest first, so that a file belongs to the deepest
# module folder that holds it.
mapfile -t module_folders < <(tr ' ' '\n' <"$folders_file" | grep -v 'Tests$' | grep -v '^$' | sort -u |
  awk '{ print length($0) " " $0 }' | sort -rn | cut -d' ' -f2-)

changed_folders=()
while IFS= read -r file; do
  [ -n "$file" ] || continue
  case "$file" in
    # Pages of text and the lint's base change no program.
    *.md | docs/* | .ci/tidy-base | .clang-format | .clang-tidy) continue ;;
    # The build's settings reach every program.
    CMakeLists.txt | cmake/* | Makefile | .ci/* | scripts/install-deps.sh | scripts/tsan.supp | scripts/tsan-selection.sh)
      all "the build's settings changed: ${file}" ;;
  esac
  owner=""
  for folder in "${module_folders[@]}"; do
    if [[ "$file" == "$folder/"* ]]; then
      owner="$folder"
      break
    fi
  done
  [ -n "$owner" ] || all "${file} belongs to no module"
  changed_folders+=("$owner")
done < <(git diff --name-only "$base" -- && git ls-files --others --exclude-standard)

selected=()
IFS='|' read -r -a label_list <<<"$labels"
for label in "${label_list[@]}"; do
  line="$(grep -E "^${label}Tests " "$folders_file" || true)"
  if [ -z "$line" ]; then
    # A label without a known program: run it rather than skip it unseen.
    echo "ThreadSanitizer: ${label} (its program is not in the list)" >&2
    selected+=("$label")
    continue
  fi
  reason=""
  for folder in "${changed_folders[@]+"${changed_folders[@]}"}"; do
    if [[ " ${line#* } " == *" ${folder} "* ]]; then
      reason="$folder changed"
      break
    fi
  done
  if [ -n "$reason" ]; then
    echo "ThreadSanitizer: ${label} (${reason})" >&2
    selected+=("$label")
  fi
done

if [ "${#selected[@]}" -eq 0 ]; then
  echo "ThreadSanitizer: no program reaches a change since ${base}" >&2
  echo ""
  exit 0
fi
(
  IFS='|'
  echo "${selected[*]}"
)
