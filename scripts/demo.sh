#!/usr/bin/env bash
# A short scripted session of the archiver on a few small files that this script writes
# itself, with fixed contents and times: a first session at the prompt as a terminal shows
# it (banner, prompt and the letters typed), a batch run that extracts into another
# folder, a comparison of every extracted file with its original, and the naming limits.
# The clock is UTC, so every run prints the same whatever the repository holds; README.md
# shows this output (`make readme` writes it there, and a test compares the two).
# Usage: scripts/demo.sh [path/to/kobwex]; status 1 when an extracted file differs.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
kobwex="${1:-$root/build/kobwex}"
kobwex="$(cd "$(dirname "$kobwex")" && pwd)/$(basename "$kobwex")"
work="$(mktemp -d "${TMPDIR:-/tmp}/kobwex-demo-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

mkdir -p "$work/src/doc" "$work/out"
printf 'Call the printer man on Monday.\n' >"$work/src/notes.txt"
for week in $(seq 1 40); do
  printf 'Week %d: the backup ran, the disk is %d%% full, nothing lost.\n' "$week" $((40 + week))
done >"$work/src/report.txt"
for step in $(seq 1 30); do
  printf 'Step %d. Check the cables, then the fuses, then the cables again.\n' "$step"
done >"$work/src/doc/plan.txt"
printf 'Monday: cables. Tuesday: fuses. Wednesday: the printer man.\n' >"$work/src/doc/schedule.txt"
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

# Runs the command with the lines of answers as its input and prints the session as a
# terminal shows it: each answer typed behind its prompt.
session() {
  local shown="$1" answers="$2"
  shift 2
  echo "\$ $shown"
  printf '%s' "$answers" | "$@" 2>&1 | awk -v answers="$answers" '
    BEGIN { split(answers, typed, "\n"); next_answer = 1 }
    {
      line = $0; out = ""
      while (match(line, /(Enter command \(\? for options\): |Enter filename: |Overwrite it \(y\/n\)\? )/)) {
        out = out substr(line, 1, RSTART + RLENGTH - 1) typed[next_answer++] "\n"
        line = substr(line, RSTART + RLENGTH)
      }
      printf "%s%s", out, line
      if (line != "" || out == "") printf "\n"
    }'
}

cd "$work/src"
session "kobwex u demo notes.txt report.txt doc/plan.txt" $'l\nt\nq\n' \
  "$kobwex" u demo notes.txt report.txt doc/plan.txt

echo
cd "$work/out"
show "kobwex -d copy a ../src/demo      (a batch run: no banner, no prompt)" \
  "$kobwex" -d copy a ../src/demo

echo
status=0
for f in notes.txt report.txt doc/plan.txt; do
  if cmp -s "$work/src/$f" "$work/out/copy/${f^^}"; then
    echo "$f came back as copy/${f^^}, the same bytes"
  else
    echo "$f did NOT come back as copy/${f^^}"
    status=1
  fi
done

echo
cd "$work/src"
show "kobwex -b z demo doc/schedule.txt" "$kobwex" -b z demo doc/schedule.txt
show "kobwex -b -j z demo doc/schedule.txt" "$kobwex" -b -j z demo doc/schedule.txt
show "kobwex -b z demo \"read me.txt\"" "$kobwex" -b z demo "read me.txt"
exit $status
