#!/usr/bin/env bash
# Times KOBCOLOR's marker search over 64 MiB files of zeros, of 78h bytes (the marker's
# first byte everywhere) and of random bytes, none holding the marker, against reading the
# same file with cat. By hand: bench/kobcolor_search.sh [BUILD_DIR] (default: build).
#
# Every figure is a whole process (started with its input from /dev/null, so it reads the
# whole file, says "Cannot find KOB color matrix" and ends), pinned to one CPU with taskset
# when that is available; RUNS runs interleaved, median quoted. The inputs are made in a
# temporary folder, which is removed at the end.
#
# Targets: the three searches within 2x of each other, and each within 3x of the time cat
# takes to read the file (reading it is the least a search must do).
#
# Environment: KOB_BENCH_RUNS (default 5), KOB_BENCH_CPU (default: the first CPU this
# script may run on).
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
KOBCOLOR=$BUILD/kobcolor
RUNS=${KOB_BENCH_RUNS:-5}
BYTES=$((64 * 1024 * 1024))
MARKER=$(printf '\x78\x56\x34\x12')

fail() { echo "kobcolor_search: $*" >&2; exit 1; }
[ -x "$KOBCOLOR" ] || fail "$KOBCOLOR is missing: run 'make'"

PIN=()
if command -v taskset >/dev/null; then
  CPU=${KOB_BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')}
  taskset -c "$CPU" true 2>/dev/null || fail "cannot pin to CPU $CPU"
  PIN=(taskset -c "$CPU")
  pinned="pinned to CPU $CPU"
else
  pinned="not pinned (no taskset)"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kobcolor_search.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

head -c "$BYTES" /dev/zero >zeros
head -c "$BYTES" /dev/zero | tr '\0' '\170' >x78
until head -c "$BYTES" /dev/urandom >random && ! grep -qaF "$MARKER" random; do :; done

# elapsed_ms COMMAND...: wall-clock milliseconds of one run (three decimals).
elapsed_ms() {
  local start end
  start=$(date +%s%N)
  "$@" </dev/null >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v n=$((end - start)) 'BEGIN { printf "%.3f\n", n / 1e6 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The search must read to the end: its last progress line gives the whole size.
for f in zeros x78 random; do
  out=$("${PIN[@]}" "$KOBCOLOR" "$f" </dev/null 2>&1 || true)
  case $out in
    *"$BYTES bytes read so far ... "*"Cannot find KOB color matrix"*) ;;
    *) fail "the search of $f did not read the whole file" ;;
  esac
done

declare -A times
for ((run = 1; run <= RUNS; run++)); do
  for f in zeros x78 random; do
    times[search_$f]+="$(elapsed_ms "${PIN[@]}" "$KOBCOLOR" "$f") "
    times[cat_$f]+="$(elapsed_ms "${PIN[@]}" cat "$f") "
  done
done

med() { printf '%s\n' ${times[$1]} | median; }

echo "kobcolor search of 64 MiB, $(date -u '+%Y-%m-%d %H:%M UTC'), $RUNS runs each, interleaved, medians, $pinned"
printf '%-28s %10s %10s %8s\n' "input" "search ms" "cat ms" "ratio"
fastest="" slowest=""
worst_ratio=0
for f in zeros x78 random; do
  s=$(med "search_$f") c=$(med "cat_$f")
  ratio=$(awk -v s="$s" -v c="$c" 'BEGIN { printf "%.2f", s / c }')
  label=$f
  case $f in zeros) label="zeros" ;; x78) label="78h bytes" ;; random) label="random bytes" ;; esac
  printf '%-28s %10.1f %10.1f %8s\n' "$label" "$s" "$c" "$ratio"
  fastest=$(awk -v a="${fastest:-$s}" -v b="$s" 'BEGIN { print (b < a) ? b : a }')
  slowest=$(awk -v a="${slowest:-$s}" -v b="$s" 'BEGIN { print (b > a) ? b : a }')
  worst_ratio=$(awk -v a="$worst_ratio" -v b="$ratio" 'BEGIN { print (b > a) ? b : a }')
done
spread=$(awk -v a="$slowest" -v b="$fastest" 'BEGIN { printf "%.2f", a / b }')
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit) ? "met" : "not met" }'; }
echo "slowest / fastest search: ${spread}x (target <= 2x): $(verdict "$spread" 2)"
echo "slowest search / cat of the same file: ${worst_ratio}x (target <= 3x): $(verdict "$worst_ratio" 3)"
