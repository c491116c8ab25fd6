#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the tree's C++ sources.
# Usage: scripts/clang-tidy.sh <build-dir> [--since <commit>] [files...]
#   no files        every .cpp that the build compiles
#   --since <commit> the .cpp files changed since that commit, and those that
#                   include (directly or not) a header changed since then; the
#                   whole tree when the checks' own settings changed or the
#                   commit is not in this clone's history
#   files           just those
# clang cannot read g++'s precompiled header, so the checks run on a copy of
# the compile database without it (every file includes what it needs).
set -euo pipefail
build="${1:?build folder}"
shift
since=""
if [ "${1:-}" = "--since" ]; then
  since="${2:?commit}"
  shift 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
db="$(cd "$build" && pwd)/tidy"
mkdir -p "$db"

# Whether this clang-tidy parses a piece of C++ with the system's library.
parses() {
  printf '%b' "$1" >"$db/probe.cpp"
  clang-tidy --checks='-*,bugprone-assert-side-effect' "$db/probe.cpp" -- -std=c++20 >/dev/null 2>&1
}
# clang 14 lacks __builtin_source_location, which libstdc++ 12 needs to
# declare std::source_location; the analysis then reads a stand-in instead.
shim=""
if ! parses '#if !__has_builtin(__builtin_source_location)\n#error\n#endif\n'; then
  shim="$root/scripts/tidy/source_location.hpp"
fi
# clang 14 cannot instantiate libstdc++ 12's std::ranges::subrange; the files
# that do are skipped until a clang that can runs the checks.
unreadable=""
if ! parses '#include <ranges>\n#include <vector>\nstd::vector<int> v;\nauto n = std::ranges::distance(std::ranges::subrange(v.begin(), v.end()));\n'; then
  unreadable="TolvaneKit/tests/CollectionTests.cpp TolvaneDesktopApp/ApplicationHandlers/src/ApplicationsGetAllFilesHandler.cpp"
fi

changed=""
if [ -n "$since" ]; then
  if git -C "$root" cat-file -e "$since^{commit}" 2>/dev/null; then
    # Committed and uncommitted changes, and new files not yet added.
    changed="$(cd "$root" && { git diff --name-only --diff-filter=d "$since" --; git ls-files --others --exclude-standard; })"
    changed="${changed:-<none>}"
  else
    echo "clang-tidy: $since is not in this clone's history; checking the whole tree" >&2
  fi
fi

python3 - "$build/compile_commands.json" "$db/compile_commands.json" "$root" "$shim" "$unreadable" "$changed" "$@" >"$db/files" <<'PY'
import json, os, re, shlex, sys

source_db, tidy_db, root, shim, unreadable, changed = sys.argv[1:7]
asked = sys.argv[7:]
entries = json.load(open(source_db))
known = {}
for e in entries:
    cmd = e["command"]
    if shim and e["file"].endswith(".cpp"):
        compiler, rest = cmd.split(" ", 1)
        cmd = f"{compiler} -include {shim} {rest}"
    cmd = re.sub(r"-include \S*cmake_pch\.hxx", "", cmd)
    cmd = cmd.replace("-Winvalid-pch", "")
    # Options of g++ that clang does not know.
    cmd = re.sub(r"-fsanitize=\S+|-fno-sanitize-recover=\S+|-Wno-tsan", "", cmd)
    e["command"] = cmd
    path = os.path.relpath(os.path.join(e["directory"], e["file"]), root)
    if path.endswith(".cpp") and not path.startswith(".."):
        known[path] = e
json.dump(entries, open(tidy_db, "w"))

def skip(path, why):
    print(f"clang-tidy: {path} {why}; skipped", file=sys.stderr)

# The tree's own headers that a source includes, directly or not: quoted
# includes, looked up beside the including file and in its -I folders.
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
def headers(path, folders):
    seen, todo = set(), [path]
    while todo:
        current = todo.pop()
        try:
            text = open(os.path.join(root, current), errors="replace").read()
        except OSError:
            continue
        for name in include.findall(text):
            for folder in [os.path.dirname(os.path.join(root, current))] + folders:
                candidate = os.path.normpath(os.path.join(folder, name))
                if os.path.isfile(candidate):
                    relative = os.path.relpath(candidate, root)
                    if not relative.startswith("..") and relative not in seen:
                        seen.add(relative)
                        todo.append(relative)
                    break
    return seen

def folders(entry):
    args = shlex.split(entry["command"])
    found = []
    for i, arg in enumerate(args):
        if arg in ("-I", "-isystem") and i + 1 < len(args):
            found.append(args[i + 1])
        elif arg.startswith("-I"):
            found.append(arg[2:])
    return [os.path.join(entry["directory"], f) for f in found]

settings = (".clang-tidy", "scripts/clang-tidy.sh")
if asked:
    wanted = asked
elif changed and changed != "<none>":
    paths = set(changed.split("\n"))
    if any(p in settings or p.startswith("scripts/tidy/") for p in paths):
        print("clang-tidy: the checks' settings changed; checking the whole tree", file=sys.stderr)
        wanted = sorted(known)
    else:
        touched = {p for p in paths if re.search(r"\.(h|hpp)$", p)}
        including = {p for p, e in known.items() if touched and touched & headers(p, folders(e))}
        wanted = sorted({p for p in paths if p.endswith(".cpp")} | including)
elif changed == "<none>":
    wanted = []
else:
    wanted = sorted(known)

for path in wanted:
    if path in unreadable.split():
        skip(path, "needs a newer clang")
    elif path not in known:
        skip(path, "is not in the build's compile database")
    else:
        print(path)
PY
mapfile -t files <"$db/files"
[ "${#files[@]}" -eq 0 ] && {
  echo "clang-tidy: nothing to check" >&2
  exit 0
}
echo "clang-tidy: checking ${#files[@]} files" >&2
cd "$root"
# clang-tidy prints a count of the warnings it suppressed for every file;
# only the findings are of interest.
set +e
printf '%s\n' "${files[@]}" | xargs -P "${JOBS:-$(nproc)}" -n 1 clang-tidy -p "$db" --quiet 2>&1 |
  grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$'
status=("${PIPESTATUS[@]}")
set -e
exit "${status[1]}"
