#!/usr/bin/env bash
# Checks that what `make bench` needs is installed; names what is missing and
# fails without installing anything.
missing=()
[ -e /usr/include/benchmark/benchmark.h ] || missing+=("the Google Benchmark library (Debian: libbenchmark-dev)")
for tool in gzip zstd zip unzip tar base64 taskset cp sync; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "make bench: missing, please install:" >&2
  for m in "${missing[@]}"; do echo "  $m" >&2; done
  exit 1
fi
