#!/usr/bin/env bash
# Side-by-side benchmark of kobwex against gzip and cp on real files of this
# machine, then the engine's micro-benchmarks. `make bench` builds the tools
# and runs this script; by hand: bench/run.sh [BUILD_DIR] (default: build).
#
# Every figure is a whole process timed by bench_runstat (wall clock, and peak
# resident memory from getrusage), RUNS runs interleaved, median quoted. The
# table is printed and written to BUILD_DIR/bench/report.txt. The work folder
# BUILD_DIR/bench/work is emptied at the start, and its big files at the end.
#
# Every timed command runs pinned to one CPU (taskset), the same for kobwex
# and the tool it is compared with: the machine's CPUs need not be equally
# fast, and a pair timed on two of them would compare unlike with unlike.
#
# Environment: KOB_BENCH_RUNS (default 5), KOB_BENCH_KEEP=1 keeps the work folder,
# KOB_BENCH_CPU (default: the first CPU this script may run on).
set -euo pipefail
export LC_ALL=C
umask 022

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
KOBWEX=$BUILD/kobwex
RUNSTAT=$BUILD/bench/bench_runstat
WEXGEN=$BUILD/bench/bench_wexgen
ENGINE=$BUILD/bench/kobwex_engine_bench
OUT=$BUILD/bench
WORK=$OUT/work
REPORT=$OUT/report.txt
RUNS=${KOB_BENCH_RUNS:-5}

MIB=$((1024 * 1024))
TEXT_BYTES=$((64 * MIB))
BIN_BYTES=$((64 * MIB))
BIG_BYTES=$((640 * MIB))
DELETE_BYTES=$((500 * MIB))
TREE_FILES=300
TREE_MAX_FILE=$((8 * MIB))
LIST_ENTRIES=10000
NEED_KIB=$((4 * 1024 * 1024))   # 4 GiB free: the 640 MiB round trip and the 500 MiB rewrite

fail() { echo "bench: $*" >&2; exit 1; }

for tool in "$KOBWEX" "$RUNSTAT" "$WEXGEN" "$ENGINE"; do
  [ -x "$tool" ] || fail "$tool is missing: run 'make bench'"
done
for tool in gzip tar cmp sync taskset; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

# The first CPU of this process's affinity list ("0-3,8" gives 0).
CPU=${KOB_BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')}
taskset -c "$CPU" true 2>/dev/null || fail "cannot pin to CPU $CPU"

mkdir -p "$OUT"
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"
: >"$REPORT.part"

# say TEXT...: one line to the terminal and the report.
say() { printf '%s\n' "$*" | tee -a "$REPORT.part"; }

avail_kib=$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')
[ "$avail_kib" -ge "$NEED_KIB" ] || fail "need $((NEED_KIB / 1024)) MiB free in $WORK, have $((avail_kib / 1024)) MiB"

say "kobwex benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
say "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)"
say "tools: $(gzip --version | head -1), $(cp --version | head -1); $RUNS runs each, interleaved, medians"
say "every timed command pinned to CPU $CPU ($(awk -F': ' -v c="$CPU" '$1 ~ /^processor/ { p = $2 } $1 ~ /^cpu MHz/ && p == c { print $2 " MHz"; exit }' /proc/cpuinfo)) with taskset, kobwex and the other tool alike"
say ""

# ---- corpus -----------------------------------------------------------------

# list_files OUT ROOT... -- FIND_TESTS...: "size<TAB>path" of the regular files
# under the roots that pass the tests, sorted by path.
list_files() {
  local out=$1
  shift
  local roots=()
  while [ "$1" != "--" ]; do roots+=("$1"); shift; done
  shift
  find "${roots[@]}" -type f \( "$@" \) -printf '%s\t%p\n' 2>/dev/null | sort -t $'\t' -k 2 >"$out"
}

# gather OUT BYTES LIST: concatenates the listed files in order until BYTES are
# reached and cuts the result at exactly BYTES; sets GATHERED to the file count.
gather() {
  local out=$1 want=$2 list=$3
  awk -F '\t' -v want="$want" '{ print $2; sum += $1; if (sum >= want) exit }' "$list" >"$out.files"
  GATHERED=$(wc -l <"$out.files")
  awk -F '\t' -v want="$want" '{ sum += $1 } END { if (sum < want) exit 1 }' "$list" ||
    fail "the machine has fewer than $want bytes of such files for $out"
  xargs -d '\n' cat -- <"$out.files" >"$out"
  truncate -s "$want" "$out"
  rm -f "$out.files"
  [ "$(stat -c %s "$out")" -eq "$want" ] || fail "could not gather $want bytes for $out"
}

list_files headers.lst /usr/include -- -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.tcc' -o -path '/usr/include/c++/*'
gather TEXT.DAT "$TEXT_BYTES" headers.lst
say "TEXT.DAT  $TEXT_BYTES bytes: the first $GATHERED of $(wc -l <headers.lst) C and C++ headers under /usr/include"
say "          (*.h *.hpp *.hh *.tcc and /usr/include/c++/*), sorted by path, concatenated, cut at 64 MiB"

list_files libs.lst /usr/lib -- -name '*.so' -o -name '*.so.*'
gather BIN.DAT "$BIN_BYTES" libs.lst
say "BIN.DAT   $BIN_BYTES bytes: the first $GATHERED of $(wc -l <libs.lst) shared libraries (*.so, *.so.*) under /usr/lib,"
say "          sorted by path, concatenated, cut at 64 MiB"

list_files all.lst /usr/lib -- -true
gather BIG.DAT "$BIG_BYTES" all.lst
head -c "$((64 * MIB))" BIG.DAT >MID.DAT
say "BIG.DAT   $BIG_BYTES bytes: the first $GATHERED regular files under /usr/lib, sorted by path, concatenated,"
say "          cut at 640 MiB; MID.DAT is its first 64 MiB (the memory test's two sizes)"

# The tree: every k-th file (up to 8 MiB) of /usr/include and /usr/lib in path
# order, copied with its time stamp under the DOS name Fnnnn.DAT.
list_files tree_all.lst /usr/include /usr/lib -- -size -$((TREE_MAX_FILE / 1024))k
stride=$(($(wc -l <tree_all.lst) / TREE_FILES))
[ "$stride" -ge 1 ] || fail "fewer than $TREE_FILES files for the tree"
mkdir TREE
awk -F '\t' -v k="$stride" -v n="$TREE_FILES" '(NR - 1) % k == 0 && c < n { c++; printf "F%04d.DAT\t%s\n", c, $2 }' \
  tree_all.lst >tree.lst
while IFS=$'\t' read -r name path; do cp --preserve=timestamps -- "$path" "TREE/$name"; done <tree.lst
tree_bytes=$(cat TREE/* | wc -c)
tree_min=$(stat -c %s TREE/* | sort -n | head -1)
tree_max=$(stat -c %s TREE/* | sort -n | tail -1)
say "TREE/     $TREE_FILES files, $tree_bytes bytes ($tree_min to $tree_max each): every ${stride}th file up to 8 MiB"
say "          under /usr/include and /usr/lib in path order, named F0001.DAT..F$(printf %04d $TREE_FILES).DAT"

# The delete archive: stored entries of ERRNO.H (the entry deleted), the tree,
# TEXT.DAT, BIN.DAT and 64 MiB slices of BIG.DAT up to 500 MiB, by name.
errno_h=/usr/include/errno.h
[ -f "$errno_h" ] || errno_h=$(find /usr/include -name errno.h -type f | sort | head -1)
{
  printf 'ERRNO.H\t%s\n' "$errno_h"
  sed 's|\t.*||' tree.lst | while read -r name; do printf '%s\t%s\n' "$name" "TREE/$name"; done
  printf 'TEXT.DAT\tTEXT.DAT\nBIN.DAT\tBIN.DAT\n'
  total=$((tree_bytes + TEXT_BYTES + BIN_BYTES))
  i=0
  while [ "$total" -lt "$DELETE_BYTES" ]; do
    printf 'BIG%02d.DAT\tBIG.DAT\t%d\t%d\n' "$i" $((i * 64 * MIB)) $((64 * MIB))
    total=$((total + 64 * MIB))
    i=$((i + 1))
  done
} | sort >delete.lst
"$WEXGEN" DELETE0.WEX <delete.lst >/dev/null
delete_entries=$(wc -l <delete.lst)
delete_bytes=$(stat -c %s DELETE0.WEX)
say "DELETE0.WEX $delete_bytes bytes, $delete_entries stored entries (ERRNO.H $(stat -c %s "$errno_h") bytes from $errno_h,"
say "          the tree, TEXT.DAT, BIN.DAT, 64 MiB slices of BIG.DAT), written by bench_wexgen"

# The listing archives: stored entries that are consecutive slices of real data.
slices() { awk -v n="$1" -v size="$2" -v src="$3" \
  'BEGIN { for (i = 1; i <= n; i++) printf "F%07d.DAT\t%s\t%d\t%d\n", i, src, (i - 1) * size, size }'; }
slices "$LIST_ENTRIES" 1024 TEXT.DAT | "$WEXGEN" LIST10K.WEX >/dev/null
slices $((LIST_ENTRIES / 10)) 1024 TEXT.DAT | "$WEXGEN" LIST1K.WEX >/dev/null
slices "$LIST_ENTRIES" $((48 * 1024)) BIG.DAT | "$WEXGEN" LISTBIG.WEX >/dev/null
slices "$LIST_ENTRIES" 1 TEXT.DAT | "$WEXGEN" EXT10K.WEX >/dev/null
slices $((LIST_ENTRIES / 10)) 1 TEXT.DAT | "$WEXGEN" EXT1K.WEX >/dev/null
say "LIST10K.WEX / LIST1K.WEX: 10,000 / 1,000 stored entries of 1 KiB (consecutive slices of TEXT.DAT);"
say "EXT10K.WEX / EXT1K.WEX: 10,000 / 1,000 stored entries of 1 byte (the first bytes of TEXT.DAT)"
say "LISTBIG.WEX: 10,000 stored entries of 48 KiB (slices of BIG.DAT), $(stat -c %s LISTBIG.WEX) bytes"
say ""

# ---- timing -----------------------------------------------------------------

# measure COMMAND: runs it through sh in the work folder; sets T (seconds) and M (peak KiB).
measure() {
  taskset -c "$CPU" "$RUNSTAT" "$WORK/.stat" "$1" || fail "command failed (status $?): $1"
  read -r T M <"$WORK/.stat"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair PREP OURS THEIRS: RUNS interleaved runs of both commands (order swapped
# every other run), "PREP ours" or "PREP theirs" (a shell function) before each; sets OURS_T, THEIRS_T
# (median seconds) and OURS_M, THEIRS_M (median peak KiB).
pair() {
  local prep=$1 ours=$2 theirs=$3 r
  local ot=() tt=() om=() tm=()
  for ((r = 0; r < RUNS; r++)); do
    if ((r % 2 == 0)); then
      $prep ours; measure "$ours"; ot+=("$T"); om+=("$M")
      $prep theirs; measure "$theirs"; tt+=("$T"); tm+=("$M")
    else
      $prep theirs; measure "$theirs"; tt+=("$T"); tm+=("$M")
      $prep ours; measure "$ours"; ot+=("$T"); om+=("$M")
    fi
  done
  OURS_T=$(median "${ot[@]}")
  THEIRS_T=$(median "${tt[@]}")
  OURS_M=$(median "${om[@]}")
  THEIRS_M=$(median "${tm[@]}")
}

ROWS=()
declare -A RATIO
# row LABEL DATA BYTES OTHER: one table line from the last pair (MB/s of BYTES);
# RATIO[LABEL DATA] keeps the pair's ratio.
row() {
  RATIO["$1 $2"]=$(awk -v ot="$OURS_T" -v tt="$THEIRS_T" 'BEGIN { printf "%.3f", tt / ot }')
  ROWS+=("$(awk -v l="$1" -v d="$2" -v b="$3" -v o="$4" -v ot="$OURS_T" -v tt="$THEIRS_T" 'BEGIN {
    mbo = b > 0 ? sprintf("%8.1f", b / ot / 1e6) : "       -"
    mbt = b > 0 ? sprintf("%8.1f", b / tt / 1e6) : "       -"
    printf "%-14s %-6s %8.3f %s   %-17s %8.3f %s   %6.2f", l, d, ot, mbo, o, tt, mbt, tt / ot }')")
}

nothing() { :; }
fresh_add() { if [ "$1" = ours ]; then rm -f "$KIND.WEX" '$WEXTEMP.CRN'; else rm -f "$KIND.GZ"; fi; sync; }
fresh_out() { rm -f "OUT/$KIND.DAT"; }
fresh_delete() { cp --reflink=never DELETE0.WEX DELETE.WEX; rm -f DELETE.BAK COPY.WEX; sync; }

mkdir OUT
declare -A SIZE_WEX SIZE_GZ STOWAGE
for KIND in TEXT BIN; do
  label=$([ "$KIND" = TEXT ] && echo text || echo binary)
  bytes=$(stat -c %s "$KIND.DAT")
  echo "timing $label: add, test, extract ..." >&2

  pair fresh_add "$KOBWEX Z $KIND.WEX $KIND.DAT </dev/null >/dev/null" "gzip -6 -c $KIND.DAT >$KIND.GZ"
  row "add (Z)" "$label" "$bytes" "gzip -6"
  SIZE_WEX[$KIND]=$(stat -c %s "$KIND.WEX")
  SIZE_GZ[$KIND]=$(stat -c %s "$KIND.GZ")
  STOWAGE[$KIND]=$("$KOBWEX" L "$KIND.WEX" </dev/null | awk -v n="$KIND.DAT" '$1 == n { print $3 }')

  tested=$("$KOBWEX" T "$KIND.WEX" </dev/null)
  grep -q '^0 error(s) detected' <<<"$tested" || fail "kobwex T finds errors in $KIND.WEX"
  pair nothing "$KOBWEX T $KIND.WEX </dev/null >/dev/null" "gzip -t $KIND.GZ"
  row "test (T)" "$label" "$bytes" "gzip -t"

  pair fresh_out "cd OUT && $KOBWEX X ../$KIND.WEX $KIND.DAT </dev/null >/dev/null" "gzip -dc $KIND.GZ >OUT/$KIND.DAT"
  row "extract (X)" "$label" "$bytes" "gzip -dc > file"
  (cd OUT && rm -f "$KIND.DAT" && "$KOBWEX" X "../$KIND.WEX" "$KIND.DAT" </dev/null >/dev/null)
  cmp -s "OUT/$KIND.DAT" "$KIND.DAT" || fail "kobwex X did not restore $KIND.DAT"
  rm -f "OUT/$KIND.DAT"
done

echo "timing delete from $delete_bytes bytes ..." >&2
pair fresh_delete "$KOBWEX D DELETE.WEX ERRNO.H </dev/null >/dev/null" "cp --reflink=never DELETE.WEX COPY.WEX && sync COPY.WEX"
row "delete (D)" "mixed" "$delete_bytes" "cp + sync"
fresh_delete ours
"$KOBWEX" D DELETE.WEX ERRNO.H </dev/null >/dev/null
listed=$("$KOBWEX" L DELETE.WEX </dev/null)
if grep -q '^ERRNO\.H ' <<<"$listed"; then fail "kobwex D left ERRNO.H in the archive"; fi
[ "$(stat -c %s DELETE.WEX)" -eq $((delete_bytes - 29 - $(stat -c %s "$errno_h"))) ] ||
  fail "kobwex D changed more than the one entry's bytes"
rm -f DELETE.WEX COPY.WEX

echo "timing list ..." >&2
pair nothing "$KOBWEX L LIST10K.WEX </dev/null >/dev/null" "$KOBWEX L LIST1K.WEX </dev/null >/dev/null"
list_10k=$OURS_T
list_1k=$THEIRS_T
pair nothing "$KOBWEX L LISTBIG.WEX </dev/null >/dev/null" "$KOBWEX L LIST10K.WEX </dev/null >/dev/null"
list_big=$OURS_T
listed=$("$KOBWEX" L LIST10K.WEX </dev/null)
[ "$(grep -c '^F[0-9]\{7\}\.DAT ' <<<"$listed")" -eq "$LIST_ENTRIES" ] ||
  fail "kobwex L did not list $LIST_ENTRIES entries"

# Extraction of many small entries into an empty folder: every new name is
# looked up ignoring case among the names made so far.
echo "timing extraction of many entries ..." >&2
fresh_ext() { rm -rf EXTOUT; mkdir EXTOUT; sync; }
pair fresh_ext "cd EXTOUT && echo n | $KOBWEX A ../EXT10K.WEX >/dev/null" \
  "cd EXTOUT && echo n | $KOBWEX A ../EXT1K.WEX >/dev/null"
ext_10k=$OURS_T
ext_1k=$THEIRS_T
fresh_ext ours
(cd EXTOUT && echo n | "$KOBWEX" A ../EXT10K.WEX >/dev/null) || fail "kobwex A of EXT10K.WEX failed"
[ "$(find EXTOUT -type f | wc -l)" -eq "$LIST_ENTRIES" ] || fail "kobwex A did not extract $LIST_ENTRIES files"
rm -rf EXTOUT

# The tree, added one file at a time as a user would (each Z rewrites the archive).
echo "timing the tree ..." >&2
fresh_tree() { if [ "$1" = ours ]; then rm -f TREE/TREE.WEX; else rm -f TREE.TGZ; fi; sync; }
SAVED_RUNS=$RUNS
RUNS=3
pair fresh_tree "cd TREE && for f in F*.DAT; do $KOBWEX Z TREE.WEX \$f </dev/null >/dev/null || exit 1; done" \
  "cd TREE && tar -cf - F*.DAT | gzip -6 >../TREE.TGZ"
row "add tree (Z)" "mixed" "$tree_bytes" "tar | gzip -6"
RUNS=$SAVED_RUNS
tree_wex=$(stat -c %s TREE/TREE.WEX)
tree_tgz=$(stat -c %s TREE.TGZ)

# Peak memory of add and extract at 64 MiB and 640 MiB (one run each).
echo "memory: add and extract of 64 MiB and 640 MiB ..." >&2
declare -A MEM TIME
for KIND in MID BIG; do
  rm -f "$KIND.WEX" OUT/"$KIND.DAT"
  measure "$KOBWEX Z $KIND.WEX $KIND.DAT </dev/null >/dev/null"
  MEM[add_$KIND]=$M; TIME[add_$KIND]=$T
  measure "cd OUT && $KOBWEX X ../$KIND.WEX $KIND.DAT </dev/null >/dev/null"
  MEM[extract_$KIND]=$M; TIME[extract_$KIND]=$T
  cmp -s "OUT/$KIND.DAT" "$KIND.DAT" || fail "kobwex X did not restore $KIND.DAT"
  measure "gzip -6 -c $KIND.DAT >$KIND.GZ"
  MEM[gzip_$KIND]=$M
  rm -f "$KIND.WEX" "$KIND.GZ" OUT/"$KIND.DAT"
done

# ---- report -----------------------------------------------------------------

say "Whole processes, median of $RUNS runs (tree: 3), seconds and MB/s (10^6 bytes/s of the original data)."
say "ratio = other's time / kobwex's time: above 1 kobwex is faster."
say ""
say "$(printf '%-14s %-6s %8s %8s   %-17s %8s %8s   %6s' operation data 'kobwex s' 'MB/s' other 'other s' 'MB/s' ratio)"
for line in "${ROWS[@]}"; do say "$line"; done
say ""
say "compressed size (whole files: archive with header and end mark; .gz with its header)"
for KIND in TEXT BIN; do
  say "$(awk -v k="$KIND.DAT" -v s="${STOWAGE[$KIND]}" -v w="${SIZE_WEX[$KIND]}" -v g="${SIZE_GZ[$KIND]}" -v o="$([ "$KIND" = TEXT ] && echo "$TEXT_BYTES" || echo "$BIN_BYTES")" \
    'BEGIN { printf "  %-9s %10d -> kobwex %10d (%5.1f%%, %s)   gzip -6 %10d (%5.1f%%)", k, o, w, 100 * w / o, s, g, 100 * g / o }')"
done
say "$(awk -v o="$tree_bytes" -v w="$tree_wex" -v g="$tree_tgz" \
  'BEGIN { printf "  %-9s %10d -> kobwex %10d (%5.1f%%)             tar|gzip -6 %8d (%5.1f%%)", "tree", o, w, 100 * w / o, g, 100 * g / o }')"
say ""
say "list (L), median seconds and microseconds per entry:"
say "$(awk -v a="$list_1k" -v b="$list_10k" -v c="$list_big" -v n="$LIST_ENTRIES" 'BEGIN {
  printf "   1,000 entries of 1 KiB  (LIST1K)   %8.4f s  %7.2f us/entry\n", a, a / (n / 10) * 1e6
  printf "  10,000 entries of 1 KiB  (LIST10K)  %8.4f s  %7.2f us/entry\n", b, b / n * 1e6
  printf "  10,000 entries of 48 KiB (LISTBIG)  %8.4f s  %7.2f us/entry  (%.2f times LIST10K for 48 times the bytes)", c, c / n * 1e6, c / b }')"
say ""
say "extract (A) into an empty folder, median seconds and microseconds per entry:"
say "$(awk -v a="$ext_1k" -v b="$ext_10k" -v n="$LIST_ENTRIES" 'BEGIN {
  printf "   1,000 entries of 1 byte (EXT1K)    %8.4f s  %7.2f us/entry\n", a, a / (n / 10) * 1e6
  printf "  10,000 entries of 1 byte (EXT10K)   %8.4f s  %7.2f us/entry", b, b / n * 1e6 }')"
say ""
say "peak resident memory (KiB), one run each:"
say "$(printf '  %-8s %12s %12s %16s' '' 'add (Z)' 'extract (X)' 'gzip -6 (ref.)')"
say "$(printf '  %-8s %12s %12s %16s   (add %.1f s, extract %.1f s)' '64 MiB' "${MEM[add_MID]}" "${MEM[extract_MID]}" "${MEM[gzip_MID]}" "${TIME[add_MID]}" "${TIME[extract_MID]}")"
say "$(printf '  %-8s %12s %12s %16s   (add %.1f s, extract %.1f s)' '640 MiB' "${MEM[add_BIG]}" "${MEM[extract_BIG]}" "${MEM[gzip_BIG]}" "${TIME[add_BIG]}" "${TIME[extract_BIG]}")"
say ""

# verdict TEXT CONDITION: one line of the targets' summary (CONDITION is awk).
verdict() { say "  $(awk "BEGIN { exit !($2) }" && echo "met    " || echo "NOT met") $1"; }
say "targets (text corpus, this run):"
verdict "add at least 3 x the throughput of gzip -6: ${RATIO[add (Z) text]} x" "${RATIO[add (Z) text]} >= 3"
verdict "test at least the throughput of gzip -t: ${RATIO[test (T) text]} x" "${RATIO[test (T) text]} >= 1"
verdict "extract at least the throughput of gzip -dc > file: ${RATIO[extract (X) text]} x" "${RATIO[extract (X) text]} >= 1"
delete_times=$(awk -v r="${RATIO[delete (D) mixed]}" 'BEGIN { printf "%.2f", 1 / r }')
verdict "delete within 1.3 x the time of cp + sync: $delete_times x" "$delete_times <= 1.3"
mem_max=$(printf '%s\n' "${MEM[add_MID]}" "${MEM[add_BIG]}" "${MEM[extract_MID]}" "${MEM[extract_BIG]}" | sort -n | tail -1)
verdict "peak memory of add and extract under 8 MB (8,000,000 bytes): at most $mem_max KiB" "$mem_max * 1024 < 8000000"
verdict "the same for 64 MiB and 640 MiB (within 256 KiB): add ${MEM[add_MID]} / ${MEM[add_BIG]}, extract ${MEM[extract_MID]} / ${MEM[extract_BIG]} KiB" \
  "${MEM[add_BIG]} - ${MEM[add_MID]} <= 256 && ${MEM[extract_BIG]} - ${MEM[extract_MID]} <= 256"
list_growth=$(awk -v a="$list_big" -v b="$list_10k" 'BEGIN { printf "%.2f", a / b }')
verdict "list in proportion to the entries, not the bytes: 48 x the bytes take $list_growth x the time (met at most 1.5)" \
  "$list_growth <= 1.5"
ext_growth=$(awk -v a="$ext_1k" -v b="$ext_10k" 'BEGIN { printf "%.2f", (b / 10) / a }')
verdict "extraction time per entry flat: 10,000 entries take $ext_growth x the time per entry of 1,000 (met at most 1.5)" \
  "$ext_growth <= 1.5"
say ""

echo "engine micro-benchmarks ..." >&2
head -c $((4 * MIB)) TEXT.DAT >ENGINE.DAT
say "engine micro-benchmarks (Google Benchmark) on the first 4 MiB of TEXT.DAT; MB/s of the bytes each piece consumes"
KOB_BENCH_INPUT=$WORK/ENGINE.DAT taskset -c "$CPU" "$ENGINE" --benchmark_min_time=0.5 --benchmark_counters_tabular=true 2>&1 |
  tee -a "$REPORT.part"
say ""

mv "$REPORT.part" "$REPORT"
echo "report: $REPORT" >&2
cd "$OUT"
if [ "${KOB_BENCH_KEEP:-0}" != 1 ]; then rm -rf "$WORK"; fi
