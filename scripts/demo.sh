#!/usr/bin/env bash
# A short scripted session of the archiver on files this repository ships:
# builds an archive in a temporary folder, lists and tests it, extracts it
# into another folder and compares every file with its original.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
kobwex="${1:-$root/build/kobwex}"
kobwex="$(cd "$(dirname "$kobwex")" && pwd)/$(basename "$kobwex")"
work="$(mktemp -d "${TMPDIR:-/tmp}/kobwex-demo.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/out"

# DOS names: at most 8 characters, a dot and 3 more.
declare -A files=(
  [README.MD]=README.md
  [FORMAT.MD]=docs/format.md
  [KOBWEX.1]=man/kobwex.1
  [HEADER.CPP]=archiver/format/header.cpp
  [UPDATE.CPP]=archiver/frontend/update.cpp
  [MAKEFILE]=Makefile
)
for name in $(printf '%s\n' "${!files[@]}" | sort); do
  cp "$root/${files[$name]}" "$work/src/$name"
done

cd "$work/src"
echo "\$ kobwex z demo <file>      (one quiet update per file)"
for name in $(printf '%s\n' "${!files[@]}" | sort); do
  "$kobwex" z demo "$name"
done
echo
echo "\$ kobwex l demo"
printf 'q\n' | "$kobwex" l demo | sed -n '/^Name/,/^$/p'
echo "\$ kobwex t demo"
printf 'q\n' | "$kobwex" t demo | sed -n '/error(s)\|okay/p'

cd "$work/out"
echo
echo "\$ kobwex a ../src/demo.wex   (in another folder)"
printf 'n\nq\n' | "$kobwex" a ../src/demo.wex | grep '^Extracting'

echo
status=0
for name in $(printf '%s\n' "${!files[@]}" | sort); do
  if cmp -s "$work/src/$name" "$work/out/$name"; then
    echo "same: $name"
  else
    echo "DIFFERENT: $name"
    status=1
  fi
done
exit $status
