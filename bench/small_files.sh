#!/usr/bin/env bash
# Many small files on every core this script may use: 300 and 3,000 real
# files of 1 to 32 KiB (copied from /usr/include and /usr/share under short
# names) added to a new archive in one call, against tar czf and zip -q -r,
# and extracted, against unzip -q, tar xzf and tar xf; then 50,000 one-byte
# entries extracted, against tar xf of the same files. kobwex runs with its
# default threads (one per core it may use) and, for the adds, with
# --threads 1 beside it: the two archives must be the same bytes, and the
# peak memory of both is checked against its target.
#
# Every command (kobwex and the other tools alike) runs with the same CPU
# set (taskset), whole processes timed by bench_runstat, RUNS rounds with the
# order rotated, medians quoted. Prints the tables and one "...: met" or
# "...: not met" line per target.
#
#   bench/small_files.sh [BUILD_DIR]   (default: build)
#
# Environment: KOB_BENCH_RUNS (default 5), KOB_BENCH_CPUS (default: the CPUs
# this script may run on, as taskset lists them).
set -euo pipefail
export LC_ALL=C
umask 022

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
KOBWEX=$BUILD/kobwex
RUNSTAT=$BUILD/bench/bench_runstat
WEXGEN=$BUILD/bench/bench_wexgen
WORK=$BUILD/bench/small_files
RUNS=${KOB_BENCH_RUNS:-5}

fail() { echo "small_files: $*" >&2; exit 1; }
for tool in "$KOBWEX" "$RUNSTAT" "$WEXGEN"; do [ -x "$tool" ] || fail "$tool is missing: run 'make bench'"; done
for tool in tar gzip zip unzip taskset find awk; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done

CPUS=${KOB_BENCH_CPUS:-$(taskset -cp $$ | sed 's/.*: *//')}
CORES=$(taskset -c "$CPUS" nproc)

rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"

# measure COMMAND: sets T (seconds) and M (peak KiB).
measure() {
  taskset -c "$CPUS" "$RUNSTAT" "$WORK/.stat" "$1" || fail "command failed (status $?): $1"
  read -r T M <"$WORK/.stat"
}
# shellcheck source=bench/timing.sh
. "$ROOT/bench/timing.sh"

# line LABEL INDEX: one table line of the last `timed`.
line() { awk -v l="$1" -v t="${TS[$2]}" -v m="${MS[$2]}" -v k="${TS[0]}" \
  'BEGIN { printf "  %-30s %9.1f ms %7d KiB   ratio %5.2f\n", l, t * 1000, m, t / k }'; }
# verdict TEXT RATIO_OK: prints "TEXT: met" or "TEXT: not met".
verdict() { if [ "$2" = 1 ]; then echo "  $1: met"; else echo "  $1: not met"; fi; }
# ratio_at_least OTHER_INDEX LEAST: 1 when TS[OTHER] / TS[0] >= LEAST.
ratio_at_least() { awk -v o="${TS[$1]}" -v k="${TS[0]}" -v g="$2" 'BEGIN { print (o / k >= g) ? 1 : 0 }'; }
ratio() { awk -v o="${TS[$1]}" -v k="${TS[0]}" 'BEGIN { printf "%.2f", o / k }'; }

echo "small files on $CORES cores (CPUs $CPUS, every command alike), median of $RUNS, ratio = other's time / kobwex's"

# The corpus: the first 3,000 regular files of 1 to 32 KiB, in path order;
# the 300 set is its first 300.
mkdir src
n=0
while IFS= read -r f; do
  cp -p "$f" "src/$(printf 'F%04d.DAT' "$n")" 2>/dev/null || continue
  n=$((n + 1))
  [ "$n" -lt 3000 ] || break
done < <(find /usr/include /usr/share -type f -size +0k -size -33k -readable 2>/dev/null | sort)
[ "$n" -eq 3000 ] || fail "found only $n small files"

for N in 300 3000; do
  rm -rf set && mkdir set
  for ((i = 0; i < N; i++)); do ln "src/$(printf 'F%04d.DAT' "$i")" set/; done
  bytes=$(cat set/F*.DAT | wc -c)
  threads=$((CORES < N ? CORES : N))
  echo ""
  echo "$N files, $bytes bytes: adding to a new archive (kobwex Z: $threads threads, and --threads 1)"
  ADD_OUT=(SMALL.WEX ONE.WEX SMALL.tgz SMALL.zip)
  prep_add() { rm -f "${ADD_OUT[$1]}"; sync; }
  timed prep_add "cd set && '$KOBWEX' Z ../SMALL.WEX F*.DAT </dev/null >/dev/null" \
    "cd set && '$KOBWEX' --threads 1 Z ../ONE.WEX F*.DAT </dev/null >/dev/null" \
    "cd set && tar czf ../SMALL.tgz F*.DAT" "cd set && zip -q -r ../SMALL.zip ."
  line "kobwex Z ($threads threads)" 0
  line "kobwex --threads 1 Z" 1
  line "tar czf" 2
  line "zip -q -r" 3
  cmp -s SMALL.WEX ONE.WEX && same=1 || same=0
  verdict "$N files: the archive of $threads threads is the one of --threads 1" "$same"
  one_kib=${MS[1]}
  many_kib=${MS[0]}
  verdict "$N files: peak memory of one thread ${one_kib} KiB under 8 MB" \
    "$(awk -v m="$one_kib" 'BEGIN { print (m * 1024 < 8000000) }')"
  verdict "$N files: peak memory of $threads threads ${many_kib} KiB under 8 MB + 4 MB per extra thread" \
    "$(awk -v m="$many_kib" -v t="$threads" 'BEGIN { print (m * 1024 < 8000000 + 4000000 * (t - 1)) }')"
  if [ "$N" = 3000 ] && [ "$CORES" -ge 4 ]; then
    verdict "$N files: add $(ratio 2) x tar czf (target at least 2, with 4 cores or more)" "$(ratio_at_least 2 2)"
    verdict "$N files: add $(ratio 3) x zip -q -r (target at least 3, with 4 cores or more)" "$(ratio_at_least 3 3)"
  elif [ "$N" = 3000 ]; then
    echo "  $N files: the add targets need 4 cores or more, this run had $CORES"
  fi

  (cd set && tar cf ../SMALL.tar F*.DAT)
  echo "$N files: extracting into an empty folder"
  prep_ext() { rm -rf E && mkdir E; }
  timed prep_ext "cd E && printf 'n\\nq\\n' | '$KOBWEX' A ../SMALL.WEX >/dev/null" \
    "cd E && unzip -q ../SMALL.zip" "cd E && tar xzf ../SMALL.tgz" "cd E && tar xf ../SMALL.tar"
  line "kobwex A" 0
  line "unzip -q" 1
  line "tar xzf" 2
  line "tar xf" 3
  rm -rf E && mkdir E
  (cd E && printf 'n\nq\n' | "$KOBWEX" A ../SMALL.WEX >/dev/null)
  diff -r set E >/dev/null || fail "kobwex A did not restore the $N files"
  if [ "$N" = 3000 ]; then
    verdict "$N files: extract $(ratio 3) x tar xf (target at least 1)" "$(ratio_at_least 3 1)"
  fi
  rm -rf E SMALL.WEX ONE.WEX SMALL.tgz SMALL.tar SMALL.zip
done

# 50,000 one-byte entries: the archive written by bench_wexgen, the tar made
# of the files kobwex extracts from it.
echo ""
echo "50,000 one-byte entries: extracting into an empty folder"
printf 'x' >ONE.SRC
awk 'BEGIN { for (i = 1; i <= 50000; i++) printf "E%05d.DAT\tONE.SRC\t0\t1\n", i }' | "$WEXGEN" BYTES.WEX >/dev/null
rm -rf E && mkdir E
(cd E && printf 'n\nq\n' | "$KOBWEX" A ../BYTES.WEX >/dev/null)
[ "$(find E -name 'E*.DAT' | wc -l)" -eq 50000 ] || fail "kobwex A did not extract the 50,000 entries"
(cd E && tar cf ../BYTES.tar .)
SAVED_RUNS=$RUNS
RUNS=$((RUNS < 3 ? RUNS : 3))
timed prep_ext "cd E && printf 'n\\nq\\n' | '$KOBWEX' A ../BYTES.WEX >/dev/null" "cd E && tar xf ../BYTES.tar"
RUNS=$SAVED_RUNS
line "kobwex A" 0
line "tar xf" 1
verdict "50,000 one-byte entries: extract $(ratio 1) x tar xf (target at least 0.7)" "$(ratio_at_least 1 0.7)"
cd "$BUILD/bench"
rm -rf "$WORK"
