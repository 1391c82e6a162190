#!/usr/bin/env bash
# A short scripted session of the archiver on files this repository ships, under their
# own names: one quiet update per file (a name too long with its folder and a name with a
# blank show the naming limits), then the listing, the test, extraction into another
# folder and a comparison of every extracted file with its original. The files' times are
# fixed and the clock is UTC, so every run prints the same; README.md shows this output
# (`make readme` writes it there, and a test compares the two).
# Usage: scripts/demo.sh [path/to/kobwex]; status 1 when an extracted file differs.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
kobwex="${1:-$root/build/kobwex}"
kobwex="$(cd "$(dirname "$kobwex")" && pwd)/$(basename "$kobwex")"
work="$(mktemp -d "${TMPDIR:-/tmp}/kobwex-demo-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TZ=UTC

mkdir -p "$work/src/man" "$work/out"
for f in .gitignore CMakeLists.txt man/kobwex.1 man/kobcolor.1; do
  cp "$root/$f" "$work/src/$f"
done
printf 'A file with a blank in its name.\n' >"$work/src/read me.txt"
find "$work/src" -type f -exec touch -d '2026-01-15 09:30:00' {} +

# Prints the command as typed, runs it (standard error with the output) and shows a
# status other than 0.
show() {
  local shown="$1"
  shift
  echo "\$ $shown"
  "$@" 2>&1
  local status=$?
  [ "$status" -eq 0 ] || echo "(exit status $status)"
}

cd "$work/src"
show "kobwex z demo .gitignore" "$kobwex" z demo .gitignore
show "kobwex z demo CMakeLists.txt" "$kobwex" z demo CMakeLists.txt
show "kobwex z demo man/kobwex.1" "$kobwex" z demo man/kobwex.1
show "kobwex z demo man/kobcolor.1" "$kobwex" z demo man/kobcolor.1
show "kobwex z demo \"read me.txt\"" "$kobwex" z demo "read me.txt"

# The reading commands print the banner and then the prompt; only their own lines are
# shown.
echo
echo "\$ kobwex l demo"
"$kobwex" l demo </dev/null | sed -n '/^Name/,/^$/p'
echo "\$ kobwex t demo"
"$kobwex" t demo </dev/null | grep -E 'okay|fails|error\(s\)'

cd "$work/out"
echo
echo "\$ kobwex a ../src/demo.wex      (in another folder, answering n)"
printf 'n\n' | "$kobwex" a ../src/demo.wex 2>&1 | grep -E '^(Extracting|Cannot|Skipping)'

echo
status=0
for f in .gitignore man/kobwex.1; do
  if cmp -s "$work/src/$f" "$work/out/${f^^}"; then
    echo "$f came back as ${f^^}, the same bytes"
  else
    echo "$f did NOT come back as ${f^^}"
    status=1
  fi
done
exit $status
