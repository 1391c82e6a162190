#!/usr/bin/env bash
# Side-by-side benchmark of kobwex against gzip, zstd and cp on real files of
# this machine, then the engine's micro-benchmarks. `make bench` builds the
# tools and runs this script; by hand: bench/run.sh [BUILD_DIR] (default: build).
#
# Every figure is a whole process timed by bench_runstat (wall clock, and peak
# resident memory from getrusage), RUNS rounds with the order of the commands
# rotated each round, median quoted. The table is printed and written to
# BUILD_DIR/bench/report.txt. The work folder BUILD_DIR/bench/work is emptied
# at the start, and removed at the end. bench/many_files.sh (300 small files
# in one call, against one call per file and zip), bench/small_files.sh (300
# and 3,000 small files and 50,000 one-byte entries on every core, against
# tar and zip) and bench/kobcolor_search.sh (the colour installer's marker
# search) add their rows and verdicts. Every corpus's archive is also made
# with --threads 1 and with a thread per core (unpinned), and the three
# archives compared byte for byte.
#
# Every timed command runs pinned to one CPU (taskset), the same for kobwex
# and the tool it is compared with: the machine's CPUs need not be equally
# fast, and a pair timed on two of them would compare unlike with unlike.
# The "2 CPUs" add rows pin both commands to two CPUs (kobwex crunches on the
# second); bench/small_files.sh gives every command the same set of all the
# CPUs this script may use.
#
# Environment: KOB_BENCH_RUNS (default 5), KOB_BENCH_KEEP=1 keeps the work folder,
# KOB_BENCH_CPU (default: the first CPU this script may run on), KOB_BENCH_CPU2
# (the second CPU of the 2-CPU rows; default: the next one this script may use),
# KOB_BENCH_BEFORE=PATH: another kobwex binary (an earlier build) timed beside
# this one in every kobwex row, its archives and extractions compared with cmp.
set -euo pipefail
export LC_ALL=C
umask 022

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
KOBWEX=$BUILD/kobwex
BEFORE=${KOB_BENCH_BEFORE:-}
RUNSTAT=$BUILD/bench/bench_runstat
WEXGEN=$BUILD/bench/bench_wexgen
RUNSMAKER=$BUILD/bench/bench_runs
ENGINE=$BUILD/bench/kobwex_engine_bench
OUT=$BUILD/bench
WORK=$OUT/work
REPORT=$OUT/report.txt
RUNS=${KOB_BENCH_RUNS:-5}

MIB=$((1024 * 1024))
CORPUS_BYTES=$((32 * MIB))
DELETE_BYTES=$((500 * MIB))
NEED_KIB=$((3 * 1024 * 1024))   # 3 GiB free: the corpora, their archives and the 500 MiB rewrite

fail() { echo "bench: $*" >&2; exit 1; }

for tool in "$KOBWEX" "$RUNSTAT" "$WEXGEN" "$RUNSMAKER" "$ENGINE"; do
  [ -x "$tool" ] || fail "$tool is missing: run 'make bench'"
done
if [ -n "$BEFORE" ]; then
  BEFORE=$(cd "$(dirname "$BEFORE")" && pwd)/$(basename "$BEFORE")
  [ -x "$BEFORE" ] || fail "KOB_BENCH_BEFORE=$BEFORE is not an executable"
fi
for tool in gzip zstd base64 cmp sync taskset tar zip unzip; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

# The first CPU of this process's affinity list ("0-3,8" gives 0).
CPU=${KOB_BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')}
taskset -c "$CPU" true 2>/dev/null || fail "cannot pin to CPU $CPU"
# The CPUs of this process's affinity list, one a line ("0-3,8" gives 0 1 2 3 8).
cpu_list() { taskset -cp $$ | sed 's/.*: *//' | tr ',' '\n' | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }'; }
CPU2=${KOB_BENCH_CPU2:-$(cpu_list | awk -v c="$CPU" '$1 != c { print; exit }')}
[ -n "$CPU2" ] || CPU2=$CPU
CORES=$(nproc)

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
say "machine: $CORES cores this run may use ($(nproc --all) in all), $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)"
say "tools: $(gzip --version | head -1), $(zstd --version | head -1), $(cp --version | head -1); $RUNS runs each, order rotated, medians"
say "every timed command pinned to CPU $CPU with taskset, kobwex and the other tool alike (the 2-CPU rows: CPUs $CPU,$CPU2)"
[ -n "$BEFORE" ] && say "before: $BEFORE, timed beside $KOBWEX (after) in every kobwex row"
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

declare -A ABOUT
list_files headers.lst /usr/include -- -name '*.h'
gather HEADERS.DAT "$CORPUS_BYTES" headers.lst
ABOUT[HEADERS]="the first $GATHERED of $(wc -l <headers.lst) C headers (*.h) under /usr/include, by path"

list_files scripts.lst /usr/share/perl /usr/share/perl5 /usr/lib/x86_64-linux-gnu/perl /usr/lib/x86_64-linux-gnu/perl5 \
  /usr/lib/python3 /usr/lib/python3.* -- -name '*.pm' -o -name '*.pl' -o -name '*.py'
gather SCRIPTS.DAT "$CORPUS_BYTES" scripts.lst
ABOUT[SCRIPTS]="the first $GATHERED of $(wc -l <scripts.lst) Perl and Python sources (*.pm *.pl *.py), by path"

list_files programs.lst /usr/bin -- -true
gather PROGRAMS.DAT "$CORPUS_BYTES" programs.lst
ABOUT[PROGRAMS]="the first $GATHERED of $(wc -l <programs.lst) programs under /usr/bin, by path"

base64 -w 76 PROGRAMS.DAT >BASE64.DAT
truncate -s "$CORPUS_BYTES" BASE64.DAT
ABOUT[BASE64]="PROGRAMS.DAT in base64 (76-column lines), cut at 32 MiB"

list_files dense.lst /usr/share -- -name '*.gz'
gather DENSE.DAT "$CORPUS_BYTES" dense.lst
ABOUT[DENSE]="the first $GATHERED of $(wc -l <dense.lst) gzip files (*.gz) under /usr/share, by path"

"$RUNSMAKER" 1024 200 <DENSE.DAT >RUNS.DAT
truncate -s "$CORPUS_BYTES" RUNS.DAT
ABOUT[RUNS]="DENSE.DAT with a run of 200 copies of the last byte behind every 1 KiB, cut at 32 MiB"

CORPORA="HEADERS SCRIPTS PROGRAMS BASE64 RUNS DENSE"
for C in $CORPORA; do say "$(printf '%-12s %s' "$C.DAT" "${ABOUT[$C]}")"; done
say "(each $CORPUS_BYTES bytes)"

# The rewrite archive: stored entries of ERRNO.H (the entry deleted) and
# 32 MiB slices of the corpora up to 500 MiB, by name.
errno_h=/usr/include/errno.h
[ -f "$errno_h" ] || errno_h=$(find /usr/include -name errno.h -type f | sort | head -1)
{
  printf 'ERRNO.H\t%s\n' "$errno_h"
  i=0
  total=0
  while [ "$total" -lt "$DELETE_BYTES" ]; do
    for C in $CORPORA; do
      [ "$total" -lt "$DELETE_BYTES" ] || break
      printf 'D%02d.DAT\t%s.DAT\n' "$i" "$C"
      total=$((total + CORPUS_BYTES))
      i=$((i + 1))
    done
  done
} | sort >delete.lst
"$WEXGEN" DELETE0.WEX <delete.lst >/dev/null
delete_bytes=$(stat -c %s DELETE0.WEX)
say "DELETE0.WEX $delete_bytes bytes, $(wc -l <delete.lst) stored entries (ERRNO.H and the corpora), written by bench_wexgen"

# The extraction archives: 1,000 and 10,000 stored entries of 100 bytes.
slices() { awk -v n="$1" -v size="$2" -v src="$3" \
  'BEGIN { for (i = 1; i <= n; i++) printf "F%07d.DAT\t%s\t%d\t%d\n", i, src, (i - 1) * size, size }'; }
slices 1000 100 HEADERS.DAT | "$WEXGEN" EXT1K.WEX >/dev/null
slices 10000 100 HEADERS.DAT | "$WEXGEN" EXT10K.WEX >/dev/null
say "EXT1K.WEX / EXT10K.WEX: 1,000 / 10,000 stored entries of 100 bytes (slices of HEADERS.DAT)"
say ""

# ---- timing -----------------------------------------------------------------

# measure COMMAND: runs it through sh in the work folder, pinned to PIN (default
# CPU); sets T (seconds) and M (peak KiB).
measure() {
  taskset -c "${PIN:-$CPU}" "$RUNSTAT" "$WORK/.stat" "$1" || fail "command failed (status $?): $1"
  read -r T M <"$WORK/.stat"
}

# shellcheck source=bench/timing.sh
. "$ROOT/bench/timing.sh"

# kob_cmds NEW_CMD [BEFORE_CMD]: the command list starts with the kobwex
# command, and its "before" twin when KOB_BENCH_BEFORE is set.
CMDS=()
kob_cmds() { CMDS=("$1"); if [ -n "$BEFORE" ]; then CMDS+=("$2"); fi; }
OTHER=1  # index of the first other tool's command
[ -n "$BEFORE" ] && OTHER=2

ROWS=()
VERDICTS=()
# row OPERATION DATA BYTES TOOL TOOL_INDEX TARGET [KIND]: one table line of the
# last `timed` (MB/s of BYTES); TARGET is the least ratio tool/kobwex, or - for
# none; KIND is "target" (default) or "aim".
row() {
  local op=$1 data=$2 bytes=$3 tool=$4 ti=$5 target=$6 kind=${7:-target}
  local before_t=${TS[1]:-0}
  [ -n "$BEFORE" ] || before_t=0
  ROWS+=("$(awk -v op="$op" -v d="$data" -v b="$bytes" -v tool="$tool" -v nt="${TS[0]}" -v bt="$before_t" -v tt="${TS[$ti]}" -v tg="$target" 'BEGIN {
    bcol = bt > 0 ? sprintf("%8.3f %6.2f", bt, tt / bt) : sprintf("%8s %6s", "-", "-")
    verdict = tg == "-" ? "" : (tt / nt >= tg ? sprintf(">= %g met", tg) : sprintf(">= %g NOT met", tg))
    printf "%-12s %-17s %8.3f %7.1f | %s | %-9s %8.3f %7.1f | %6.2f  %s", op, d, nt, b / nt / 1e6, bcol, tool, tt, b / tt / 1e6, tt / nt, verdict }')")
  if [ "$target" != - ]; then
    VERDICTS+=("$(awk -v op="$op" -v d="$data" -v tool="$tool" -v nt="${TS[0]}" -v tt="${TS[$ti]}" -v tg="$target" -v kind="$kind" 'BEGIN {
      printf "%s %s: %s vs %s %.2f x (%s %g x)", (tt / nt >= tg ? "met    " : "NOT met"), op, d, tool, tt / nt, kind, tg }')")
  fi
}

prep_add() {
  if [ "$1" = 0 ]; then
    rm -f "N_$C.WEX" '$WEXTEMP.CRN'
  elif [ "$1" -lt "$OTHER" ]; then
    rm -f "B_$C.WEX" '$WEXTEMP.CRN'
  elif [ "$1" = "$OTHER" ]; then
    rm -f "$C.GZ"
  elif [ "$1" = "$((OTHER + 1))" ]; then
    rm -f "$C.ZST"
  else
    rm -f "$C.ZS1"
  fi
  sync
}
prep_out() { if [ "$1" -lt "$OTHER" ] && [ "$1" -gt 0 ]; then rm -rf OUTB && mkdir OUTB; else rm -rf OUT && mkdir -p OUT OUTB; fi; }
nothing() { :; }

declare -A STOWAGE SIZE_WEX SIZE_GZ SIZE_ZST MEM_ADD MEM_EXTRACT
SAME=()
THREADS_SAME=()
threads_differ=0
for C in $CORPORA; do
  bytes=$(stat -c %s "$C.DAT")
  echo "timing $C: add, test, extract ..." >&2

  kob_cmds "$KOBWEX Z N_$C.WEX $C.DAT </dev/null >/dev/null" "$BEFORE Z B_$C.WEX $C.DAT </dev/null >/dev/null"
  timed prep_add "${CMDS[@]}" "gzip -6 -c $C.DAT >$C.GZ" "zstd -3 -q -c $C.DAT >$C.ZST" "zstd -1 -q -c $C.DAT >$C.ZS1"
  STOWAGE[$C]=$("$KOBWEX" L "N_$C.WEX" </dev/null | awk -v n="$C.DAT" '$1 == n { print $3 }')
  data="$C (${STOWAGE[$C]})"
  MEM_ADD[$C]=${MS[0]}
  row "add (Z)" "$data" "$bytes" "gzip -6" "$OTHER" 3
  row "add (Z)" "$data" "$bytes" "zstd -3" "$((OTHER + 1))" 1 aim
  row "add (Z)" "$data" "$bytes" "zstd -1" "$((OTHER + 2))" "$([ "$C" = DENSE ] && echo 0.5 || echo -)"
  rm -f "$C.ZS1"

  # Two CPUs: kobwex crunches on the second one while the first reads, packs
  # and counts; gzip has the same two.
  kob_cmds "$KOBWEX Z N_$C.WEX $C.DAT </dev/null >/dev/null" "$BEFORE Z B_$C.WEX $C.DAT </dev/null >/dev/null"
  PIN="$CPU,$CPU2" timed prep_add "${CMDS[@]}" "gzip -6 -c $C.DAT >$C.GZ"
  row "add, 2 CPUs" "$data" "$bytes" "gzip -6" "$OTHER" -

  # The archive of one thread and of a thread per core, unpinned.
  rm -f "T1_$C.WEX" "TN_$C.WEX"
  "$KOBWEX" --threads 1 Z "T1_$C.WEX" "$C.DAT" </dev/null >/dev/null
  "$KOBWEX" Z "TN_$C.WEX" "$C.DAT" </dev/null >/dev/null
  if cmp -s "T1_$C.WEX" "N_$C.WEX" && cmp -s "TN_$C.WEX" "N_$C.WEX"; then
    THREADS_SAME+=("$C same")
  else
    THREADS_SAME+=("$C DIFFERS")
    threads_differ=1
  fi
  rm -f "T1_$C.WEX" "TN_$C.WEX"
  SIZE_WEX[$C]=$(stat -c %s "N_$C.WEX")
  SIZE_GZ[$C]=$(stat -c %s "$C.GZ")
  SIZE_ZST[$C]=$(stat -c %s "$C.ZST")
  if [ -n "$BEFORE" ]; then
    cmp -s "N_$C.WEX" "B_$C.WEX" && SAME+=("$C archive") || SAME+=("$C archive DIFFERS")
  fi

  tested=$("$KOBWEX" T "N_$C.WEX" </dev/null)
  grep -q '^0 error(s) detected' <<<"$tested" || fail "kobwex T finds errors in N_$C.WEX"
  kob_cmds "$KOBWEX T N_$C.WEX </dev/null >/dev/null" "$BEFORE T N_$C.WEX </dev/null >/dev/null"
  timed nothing "${CMDS[@]}" "gzip -t $C.GZ"
  row "test (T)" "$data" "$bytes" "gzip -t" "$OTHER" 2

  kob_cmds "cd OUT && $KOBWEX X ../N_$C.WEX $C.DAT </dev/null >/dev/null" \
    "cd OUTB && $BEFORE X ../N_$C.WEX $C.DAT </dev/null >/dev/null"
  timed prep_out "${CMDS[@]}" "gzip -dc $C.GZ >OUT/$C.GZD" "cp --reflink=never $C.DAT OUT/$C.CP"
  MEM_EXTRACT[$C]=${MS[0]}
  row "extract (X)" "$data" "$bytes" "gzip -dc" "$OTHER" 1.5
  row "extract (X)" "$data" "$bytes" "cp" "$((OTHER + 1))" 0.5 aim
  rm -rf OUT OUTB && mkdir OUT OUTB
  (cd OUT && "$KOBWEX" X "../N_$C.WEX" "$C.DAT" </dev/null >/dev/null)
  cmp -s "OUT/$C.DAT" "$C.DAT" || fail "kobwex X did not restore $C.DAT"
  if [ -n "$BEFORE" ]; then
    (cd OUTB && "$BEFORE" X "../N_$C.WEX" "$C.DAT" </dev/null >/dev/null)
    cmp -s "OUT/$C.DAT" "OUTB/$C.DAT" && SAME+=("$C extraction") || SAME+=("$C extraction DIFFERS")
  fi
  rm -rf OUT OUTB "B_$C.WEX"
done

echo "timing the rewrite of $delete_bytes bytes ..." >&2
prep_delete() { cp --reflink=never DELETE0.WEX DELETE.WEX; rm -f DELETE.BAK COPY.WEX; sync; }
kob_cmds "$KOBWEX D DELETE.WEX ERRNO.H </dev/null >/dev/null" "$BEFORE D DELETE.WEX ERRNO.H </dev/null >/dev/null"
timed prep_delete "${CMDS[@]}" "cp --reflink=never DELETE.WEX COPY.WEX && sync COPY.WEX && rm DELETE.WEX"
row "delete (D)" "500 MiB, stored" "$delete_bytes" "cp+sync+rm" "$OTHER" 0.77
prep_delete 0
"$KOBWEX" D DELETE.WEX ERRNO.H </dev/null >/dev/null
[ "$(stat -c %s DELETE.WEX)" -eq $((delete_bytes - 29 - $(stat -c %s "$errno_h"))) ] ||
  fail "kobwex D changed more than the one entry's bytes"
rm -f DELETE.WEX COPY.WEX DELETE0.WEX

# Extraction of every entry into an empty folder, 1,000 and 10,000 entries.
echo "timing extraction of 1,000 and 10,000 entries ..." >&2
prep_ext() { if [ "$1" = 0 ]; then rm -rf EXT && mkdir EXT; else rm -rf EXTB && mkdir EXTB; fi; }
declare -A EXT_T EXT_TB
SAVED_RUNS=$RUNS
for N in 1K 10K; do
  [ "$N" = 10K ] && RUNS=1
  kob_cmds "cd EXT && printf 'n\\nq\\n' | $KOBWEX A ../EXT$N.WEX >/dev/null" \
    "cd EXTB && printf 'n\\nq\\n' | $BEFORE A ../EXT$N.WEX >/dev/null"
  timed prep_ext "${CMDS[@]}"
  EXT_T[$N]=${TS[0]}
  EXT_TB[$N]=${TS[1]:-0}
  [ "$(find EXT -name 'F*.DAT' | wc -l)" -eq $([ "$N" = 1K ] && echo 1000 || echo 10000) ] ||
    fail "kobwex A did not extract every entry of EXT$N.WEX"
  RUNS=$SAVED_RUNS
done
rm -rf EXT EXTB

# ---- report -----------------------------------------------------------------

say "Whole processes, median of $RUNS runs (10,000-entry extraction: 1), seconds and MB/s (10^6 bytes/s of the"
say "original data). ratio = other's time / kobwex's time: above 1 kobwex is faster. \"before\" is the earlier"
say "build named by KOB_BENCH_BEFORE (its ratio the same, against the same tool), \"after\" this build."
say "Targets: add >= 3 x gzip -6 (aim: >= 1 x zstd -3; already-compressed data >= 0.5 x zstd -1), test >= 2 x"
say "gzip -t, extract >= 1.5 x gzip -dc, extract within 2 x cp (ratio >= 0.5, an aim), rewrite within 1.3 x cp +"
say "sync + removal (ratio >= 0.77). The \"2 CPUs\" rows: both commands pinned to CPUs $CPU,$CPU2, no target."
say ""
say "$(printf '%-12s %-17s %8s %7s | %8s %6s | %-9s %8s %7s | %6s' operation 'corpus (stowage)' 'after s' 'MB/s' 'before s' ratio tool 'tool s' 'MB/s' ratio)"
for line in "${ROWS[@]}"; do say "$line"; done
say ""
say "sizes (whole files: archive with header and end mark; .gz and .zst with their headers)"
for C in $CORPORA; do
  say "$(awk -v k="$C" -v s="${STOWAGE[$C]}" -v w="${SIZE_WEX[$C]}" -v g="${SIZE_GZ[$C]}" -v z="${SIZE_ZST[$C]}" -v o="$CORPUS_BYTES" \
    'BEGIN { printf "  %-9s -> kobwex %10d (%5.1f%%, %-8s)  gzip -6 %10d (%5.1f%%)  zstd -3 %10d (%5.1f%%)", k, w, 100 * w / o, s, g, 100 * g / o, z, 100 * z / o }')"
done
say ""
say "peak resident memory of kobwex (KiB, median), add and extract:"
mem_max=0
for C in $CORPORA; do
  say "$(printf '  %-9s add %6s   extract %6s' "$C" "${MEM_ADD[$C]}" "${MEM_EXTRACT[$C]}")"
  for m in "${MEM_ADD[$C]}" "${MEM_EXTRACT[$C]}"; do mem_max=$(awk -v a="$mem_max" -v b="$m" 'BEGIN { print (b > a ? b : a) }'); done
done
VERDICTS+=("$(awk -v m="$mem_max" 'BEGIN { printf "%s peak memory under 8 MB (8,000,000 bytes): at most %d KiB", (m * 1024 < 8000000 ? "met    " : "NOT met"), m }')")
say ""
say "extraction of every entry (A) into an empty folder, seconds and microseconds per entry:"
for N in 1K 10K; do
  n=$([ "$N" = 1K ] && echo 1000 || echo 10000)
  say "$(awk -v n="$n" -v t="${EXT_T[$N]}" -v b="${EXT_TB[$N]}" 'BEGIN {
    printf "  %6d entries  after %9.3f s %9.1f us/entry", n, t, t / n * 1e6
    if (b > 0) printf "   before %9.3f s %9.1f us/entry", b, b / n * 1e6 }')"
done
VERDICTS+=("$(awk -v a="${EXT_T[1K]}" -v b="${EXT_T[10K]}" 'BEGIN { r = (b / 10000) / (a / 1000)
  printf "%s extraction time per entry flat: 10,000 entries take %.2f x the time per entry of 1,000 (met at most 1.5)", (r <= 1.5 ? "met    " : "NOT met"), r }')")
say ""
if [ -n "$BEFORE" ]; then
  say "before and after, byte for byte (cmp): ${SAME[*]}"
  say ""
fi
say "every corpus's archive, pinned to one CPU, with --threads 1 and with a thread per core: ${THREADS_SAME[*]}"
VERDICTS+=("$([ "$threads_differ" = 0 ] && echo "met    " || echo "NOT met") every corpus's archive the same with --threads 1, one CPU and $CORES cores")
say ""
# Two whole-program rows of their own scripts: many small files added in one
# call, and the colour installer's marker search.
for script in many_files small_files kobcolor_search; do
  echo "$script ..." >&2
  KOB_BENCH_CPU=$CPU bash "$ROOT/bench/$script.sh" "$BUILD" >"$WORK/$script.txt" 2>&1 ||
    echo "$script: failed" >>"$WORK/$script.txt"
  tee -a "$REPORT.part" <"$WORK/$script.txt"
  say ""
  while IFS= read -r line; do
    case "$line" in
      *": met") VERDICTS+=("met     $script: ${line%: met}") ;;
      *": not met") VERDICTS+=("NOT met $script: ${line%: not met}") ;;
    esac
  done <"$WORK/$script.txt"
done

say "targets, this run:"
for v in "${VERDICTS[@]}"; do say "  $v"; done
say ""

echo "engine micro-benchmarks ..." >&2
for C in HEADERS BASE64; do
  head -c $((4 * MIB)) "$C.DAT" >ENGINE.DAT
  say "engine micro-benchmarks (Google Benchmark) on the first 4 MiB of $C.DAT; MB/s of the bytes each piece consumes"
  KOB_BENCH_INPUT=$WORK/ENGINE.DAT taskset -c "$CPU" "$ENGINE" --benchmark_min_time=0.5 --benchmark_counters_tabular=true 2>&1 |
    grep -v '^\*\*\*WARNING' | tee -a "$REPORT.part"
  say ""
done

mv "$REPORT.part" "$REPORT"
echo "report: $REPORT" >&2
cd "$OUT"
if [ "${KOB_BENCH_KEEP:-0}" != 1 ]; then rm -rf "$WORK"; fi
