#!/usr/bin/env bash
# Adding many small files: 300 real files of this machine (copied from
# /usr/include and /usr/share under short names) added to a new archive in
# one call, one call per file, and by `zip -q` of the same files. Whole
# processes, each form RUNS times interleaved, the median quoted, every
# command pinned to one CPU. Prints the table and whether the targets are met:
# one call at least 10 times faster than one call per file, and faster than zip.
#
#   bench/many_files.sh [BUILD_DIR]   (default: build)
#
# Environment: KOB_BENCH_RUNS (default 5), KOB_BENCH_CPU (default: the first
# CPU this script may run on).
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
KOBWEX=$BUILD/kobwex
WORK=$BUILD/bench/many_files
RUNS=${KOB_BENCH_RUNS:-5}
FILES=300

fail() { echo "many_files: $*" >&2; exit 1; }
[ -x "$KOBWEX" ] || fail "$KOBWEX is missing: run 'make'"
for tool in zip taskset find awk; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
CPU=${KOB_BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')}

rm -rf "$WORK"
mkdir -p "$WORK/files"
cd "$WORK/files"

# The corpus: the first FILES regular files of 1 to 32 KiB, in path order.
n=0
while IFS= read -r f; do
  cp -p "$f" "$(printf 'F%04d.DAT' "$n")"
  n=$((n + 1))
  [ "$n" -lt "$FILES" ] || break
done < <(find /usr/include /usr/share -type f -size +0k -size -33k -readable 2>/dev/null | sort)
[ "$n" -eq "$FILES" ] || fail "found only $n small files"
bytes=$(cat F*.DAT | wc -c)

# timed NAME COMMAND: runs COMMAND pinned to the CPU, appends its seconds to NAME.times.
timed() {
  local name=$1
  shift
  local t0 t1
  t0=$(date +%s%N)
  taskset -c "$CPU" bash -c "$*" >/dev/null
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 ))" >>"../$name.times"  # microseconds
}

one_call="rm -f MANY.WEX && '$KOBWEX' z many F*.DAT"
per_file="rm -f MANY.WEX && for f in F*.DAT; do '$KOBWEX' z many \$f || exit 1; done"
zip_call="rm -f MANY.zip && zip -q MANY.zip F*.DAT"
for _ in $(seq "$RUNS"); do
  timed one "$one_call"
  cp MANY.WEX ../one.wex
  timed per "$per_file"
  timed zip "$zip_call"
done
cmp -s MANY.WEX ../one.wex || fail "one call and one call per file gave different archives"

median() { sort -n "../$1.times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
one=$(median one)
per=$(median per)
zipt=$(median zip)

ms() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
verdict() { if [ "$1" = 1 ]; then echo met; else echo "not met"; fi; }

echo "adding $FILES real small files ($bytes bytes) to a new archive, median of $RUNS, CPU $CPU"
printf '  %-34s %12s\n' "kobwex z, one call" "$(ms "$one")"
printf '  %-34s %12s\n' "kobwex z, one call per file" "$(ms "$per")"
printf '  %-34s %12s\n' "zip -q" "$(ms "$zipt")"
ratio=$(awk -v a="$per" -v b="$one" 'BEGIN { printf "%.1f", a / b }')
echo "  one call ${ratio}x faster than one call per file (target at least 10x): $(verdict "$(awk -v a="$per" -v b="$one" 'BEGIN { print (a >= 10 * b) }')")"
echo "  one call against zip: $(ms "$one") vs $(ms "$zipt") (target faster than zip): $(verdict "$(awk -v a="$one" -v b="$zipt" 'BEGIN { print (a < b) }')")"
echo "  the two kobwex forms gave the same archive: yes"
