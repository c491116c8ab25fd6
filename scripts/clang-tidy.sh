#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the given source files, or on every .cpp in
# the tree when none is given. Usage: scripts/clang-tidy.sh <build-dir> [files...]
# clang cannot read g++'s precompiled header, so the checks run on a copy of
# the compile database without it (every file includes what it needs).
set -euo pipefail
build="${1:?build folder}"
shift
root="$(cd "$(dirname "$0")/.." && pwd)"
db="$build/tidy"
mkdir -p "$db"
python3 - "$build/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
for e in entries:
    cmd = e["command"]
    cmd = re.sub(r"-include \S*cmake_pch\.hxx", "", cmd)
    cmd = cmd.replace("-Winvalid-pch", "")
    # Options of g++ that clang does not know.
    cmd = re.sub(r"-fsanitize=\S+|-fno-sanitize-recover=\S+|-Wno-tsan", "", cmd)
    e["command"] = cmd
json.dump(entries, open(sys.argv[2], "w"))
PY
if [ "$#" -eq 0 ]; then
  mapfile -t files < <(cd "$root" && git ls-files '*.cpp' | grep -v '^backend/')
else
  files=("$@")
fi
[ "${#files[@]}" -eq 0 ] && exit 0
cd "$root"
printf '%s\n' "${files[@]}" | xargs -P "${JOBS:-$(nproc)}" -n 4 clang-tidy -p "$db" --quiet
