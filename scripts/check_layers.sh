#!/usr/bin/env bash
# The include rule, checked: every quoted #include of the tree, held against the table
# "Which folder may include which" of docs/architecture.md (read from that file, so the
# table and the check cannot drift apart). Fails, listing each fault, when
#   - a file includes a folder its own row does not name (a folder above its own);
#   - one program includes the other, or a harness or benchmark includes both;
#   - program code includes a test, a test helper, a harness or a benchmark;
#   - an end-to-end test in tests/ includes program code;
#   - an include is not a path from the top of the tree to a file that exists;
#   - a file of a program lies in no folder of the table.
# Usage: check_layers.sh [ROOT]   (ROOT defaults to the tree this script is in)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
table=docs/architecture.md

# One line per row: the folder, then every folder it may include (itself first).
rules="$(awk -F'|' '
  /^## / { on = ($0 ~ /^## Which folder may include which/); next }
  on && /^\| *`/ {
    folder = $2; gsub(/[` ]/, "", folder)
    program = folder; sub(/\/.*/, "", program)
    line = folder
    n = split($3, parts, ",")
    for (i = 1; i <= n; ++i) {
      p = parts[i]
      if (p ~ /itself/) { line = line " " folder; continue }
      if (match(p, /`[^`]+`/)) line = line " " program "/" substr(p, RSTART + 1, RLENGTH - 2)
    }
    print line
  }' "$table")"
if [ -z "$rules" ]; then
  echo "layers: no rows read from the table of $table" >&2
  exit 1
fi

# The table's row that holds path: the longest folder that is the path or lies above it.
row_of() {
  local path="$1" best="" folder
  while read -r folder _; do
    if [[ "$path" == "$folder" || "$path" == "$folder/"* ]] && [ ${#folder} -gt ${#best} ]; then
      best="$folder"
    fi
  done <<<"$rules"
  printf '%s' "$best"
}

allowed_of() { awk -v f="$1" '$1 == f { $1 = ""; print }' <<<"$rules"; }

is_test_code() {
  case "$1" in
    *_test.cpp | *_fixture.h | */test_files.h) return 0 ;;
  esac
  return 1
}

faults=0
fault() {
  echo "layers: $1" >&2
  faults=$((faults + 1))
}

while IFS= read -r file; do
  case "$file" in
    archiver/* | color_installer/*) kind=program ;;
    tests/*) kind=e2e ;;
    *) kind=outside ;;
  esac
  own_program="${file%%/*}"
  own_row=""
  if [ "$kind" = program ]; then
    own_row="$(row_of "$file")"
    [ -n "$own_row" ] || fault "$file lies in no folder of the table in $table"
  fi
  programs_seen=""
  while IFS= read -r inc; do
    [ -n "$inc" ] || continue
    if [ ! -f "$inc" ]; then
      fault "$file includes \"$inc\", which is not a path from the top of the tree"
      continue
    fi
    target_program="${inc%%/*}"
    case "$target_program" in
      archiver | color_installer)
        case "$kind" in
          e2e) fault "$file (an end-to-end test) includes program code \"$inc\"" ;;
          program)
            if [ "$target_program" != "$own_program" ]; then
              fault "$file includes \"$inc\": the two programs include each other"
            elif [ -n "$own_row" ]; then
              target_row="$(row_of "$inc")"
              if [[ " $(allowed_of "$own_row") " != *" $target_row "* ]]; then
                fault "$file includes \"$inc\": $own_row may not include $target_row"
              fi
              if is_test_code "$inc" && ! is_test_code "$file"; then
                fault "$file includes the test code \"$inc\""
              fi
            fi
            ;;
          outside)
            [[ " $programs_seen " == *" $target_program "* ]] || programs_seen="$programs_seen $target_program"
            ;;
        esac
        ;;
      *)
        if [ "$kind" = program ] && ! is_test_code "$file"; then
          fault "$file includes \"$inc\", which is not program code"
        fi
        ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  if [ "$(wc -w <<<"$programs_seen")" -gt 1 ]; then
    fault "$file includes both programs:$programs_seen"
  fi
done < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' 2>/dev/null ||
  find archiver color_installer tests fuzz bench -name '*.cpp' -o -name '*.h' | sort)

if [ "$faults" -gt 0 ]; then
  echo "layers: $faults fault(s)" >&2
  exit 1
fi
echo "layers: every include follows the table of $table"
