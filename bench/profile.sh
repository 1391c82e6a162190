#!/usr/bin/env bash
# Where the time of add (Z) and test (T) goes, function by function: runs both
# under perf (cycles, when perf works here) and valgrind's callgrind
# (instructions) on a few MiB of the C headers, and prints the top functions.
#
#   bench/profile.sh [PROFILE_BUILD_DIR] [BYTES]
#
# PROFILE_BUILD_DIR (default build-profile) is configured and built as a
# release build with -g, so that inlined code is attributed to its source.
# BYTES defaults to 4 MiB. Results stay in PROFILE_BUILD_DIR/profile/.
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-profile}
BYTES=${2:-$((4 * 1024 * 1024))}

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKOB_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target kobwex >/dev/null
KOBWEX=$(cd "$BUILD" && pwd)/kobwex
OUT=$(cd "$BUILD" && pwd)/profile
rm -rf "$OUT"
mkdir -p "$OUT"
cd "$OUT"

find /usr/include -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.tcc' -o -path '/usr/include/c++/*' \) |
  sort >headers.lst
xargs -d '\n' cat -- <headers.lst 2>/dev/null | head -c "$BYTES" >TEXT.DAT || true
echo "input: TEXT.DAT, the first $(stat -c %s TEXT.DAT) bytes of the sorted C and C++ headers under /usr/include"

"$KOBWEX" Z PROF.WEX TEXT.DAT </dev/null
if command -v perf >/dev/null && perf record -q -o probe.perf true 2>/dev/null; then
  for op in Z T; do
    rm -f PERF.WEX
    [ "$op" = T ] && cp PROF.WEX PERF.WEX
    if [ "$op" = Z ]; then args=(Z PERF.WEX TEXT.DAT); else args=(T PERF.WEX); fi
    perf record -q -o "$op.perf" "$KOBWEX" "${args[@]}" </dev/null >/dev/null 2>&1
    echo
    echo "== perf, $op: share of cycles by function (self)"
    perf report -i "$op.perf" --no-children --percent-limit 1 --stdio 2>/dev/null | grep -E '^ +[0-9]' || true
  done
fi
if command -v valgrind >/dev/null; then
  for op in Z T; do
    rm -f CG.WEX
    [ "$op" = T ] && cp PROF.WEX CG.WEX
    if [ "$op" = Z ]; then args=(Z CG.WEX TEXT.DAT); else args=(T CG.WEX); fi
    valgrind -q --tool=callgrind --callgrind-out-file="$op.cg" "$KOBWEX" "${args[@]}" </dev/null >/dev/null 2>&1
    echo
    echo "== callgrind, $op: instructions by source file and function (self; inlined code counts where it came from)"
    callgrind_annotate --auto=no "$op.cg" 2>/dev/null | awk '/PROGRAM TOTALS/ { print; next } /^ *[0-9,]+ \([ 0-9.]+%\) / { if (n++ < 15) print }'
  done
fi
echo
echo "profiles kept in $OUT"
