// Micro-benchmarks of the packing engine's pieces, in MB/s of the bytes each
// piece consumes, over real text read at start and real temporary files.
//
// Input: the file named by KOB_BENCH_INPUT (bench/run.sh passes a slice of its
// text corpus), else the C headers directly under /usr/include concatenated in
// sorted order; at most KOB_BENCH_BYTES bytes of it (default 4 MiB).
// Temporary files go to a fresh directory under the system's temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "archiver/format/crc16.h"
#include "archiver/format/header.h"      // current_stowage, ArchiveHeader
#include "archiver/packing/crunch.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/squeeze.h"
#include "archiver/packing/unpack.h"
#include "archiver/packing/unsqueeze.h"
#include "archiver/platform/file.h"
#if __has_include("archiver/packing/uncrunch.h")
#include "archiver/packing/uncrunch.h"
#include "archiver/packing/reference/crunch_reference.h"
#include "archiver/packing/reference/runlength_reference.h"
#include "archiver/packing/reference/uncrunch_reference.h"
#include "archiver/packing/reference/unsqueeze_reference.h"
#define KOB_HAVE_UNCRUNCH 1
#endif

namespace fs = std::filesystem;

namespace {

// The input and its encoded forms, made once before the benchmarks run.
struct Corpus {
  fs::path dir;
  std::vector<unsigned char> raw;     // the file's bytes
  std::vector<unsigned char> packed;  // its run-length packed stream
  fs::path raw_file, squeezed_file, crunched_file;
  int32_t squeezed_size = 0;
  int32_t crunched_size = 0;
  uint16_t crc = 0;
};

Corpus corpus;

[[noreturn]] void die(const std::string& why) {
  std::cerr << "kobwex_engine_bench: " << why << "\n";
  std::exit(1);
}

std::vector<unsigned char> read_input(size_t limit) {
  std::vector<unsigned char> data;
  auto append = [&](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t take = std::min(bytes.size(), limit - data.size());
    data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
  };
  if (const char* path = std::getenv("KOB_BENCH_INPUT")) {
    append(path);
  } else {
    std::vector<fs::path> headers;
    for (const auto& e : fs::directory_iterator("/usr/include"))
      if (e.is_regular_file() && e.path().extension() == ".h") headers.push_back(e.path());
    std::sort(headers.begin(), headers.end());
    for (const auto& p : headers) {
      if (data.size() >= limit) break;
      append(p);
    }
  }
  if (data.empty()) die("no input");
  return data;
}

File* open_or_die(File* f, const fs::path& p) {
  if (f == nullptr) die("cannot open " + p.string());
  return f;
}

void close_or_die(File* f) {
  if (!file_close(f)) die("a write to a temporary file failed");
}

void corpus_make() {
  size_t limit = 4u << 20;
  if (const char* s = std::getenv("KOB_BENCH_BYTES")) limit = std::strtoull(s, nullptr, 10);
  corpus.raw = read_input(limit);
  corpus.crc = crc16_block(0, corpus.raw.data(), corpus.raw.size());

  char tmpl[] = "/tmp/kobwex-bench-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (made == nullptr) die("cannot make a temporary directory");
  corpus.dir = made;
  corpus.raw_file = corpus.dir / "input.dat";
  corpus.squeezed_file = corpus.dir / "squeezed.dat";
  corpus.crunched_file = corpus.dir / "crunched.dat";

  File* raw = open_or_die(file_create(corpus.raw_file.c_str()), corpus.raw_file);
  if (!file_write(raw, corpus.raw.data(), corpus.raw.size())) die("cannot write the input copy");
  close_or_die(raw);

  // Packed stream, squeeze counts and crunched form in one pass, as pack_entry does.
  raw = open_or_die(file_open_read(corpus.raw_file.c_str()), corpus.raw_file);
  File* crunched = open_or_die(file_create(corpus.crunched_file.c_str()), corpus.crunched_file);
  ncr_pack_reset();
  source_length = 0;
  source_crc = 0;
  squeeze_reset();
  crunch_start();
  for (int c; (c = ncr_pack_next(raw)) >= 0;) {
    corpus.packed.push_back(static_cast<unsigned char>(c));
    squeeze_count(c);
    crunch_put(c, crunched);
  }
  const int32_t predicted = squeeze_predict();
  crunch_finish(crunched);
  corpus.crunched_size = crunched_size;
  close_or_die(crunched);
  if (source_crc != corpus.crc) die("counted_read checksum differs from crc16_block");

  file_seek(raw, 0, SEEK_SET);
  ncr_pack_reset();
  File* squeezed = open_or_die(file_create(corpus.squeezed_file.c_str()), corpus.squeezed_file);
  corpus.squeezed_size = squeeze_write(raw, squeezed);
  close_or_die(squeezed);
  close_or_die(raw);
  if (corpus.squeezed_size != predicted) die("squeeze_write wrote other than squeeze_predict said");
}

void set_rate(benchmark::State& state, size_t bytes_per_iteration) {
  const double total = static_cast<double>(bytes_per_iteration) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["MB"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
}

// ---- checksum ---------------------------------------------------------------

void BM_crc16_update(benchmark::State& state) {
  for (auto _ : state) {
    uint16_t crc = 0;
    for (unsigned char b : corpus.raw) crc = crc16_update(crc, b);
    benchmark::DoNotOptimize(crc);
  }
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_crc16_update);

void BM_crc16_block(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(crc16_block(0, corpus.raw.data(), corpus.raw.size()));
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_crc16_block);

// ---- run-length layer -------------------------------------------------------

// ncr_pack_next over the file: counted_read with its checksum, and the encoder.
void BM_ncr_pack_next(benchmark::State& state) {
  File* in = open_or_die(file_open_read(corpus.raw_file.c_str()), corpus.raw_file);
  for (auto _ : state) {
    file_seek(in, 0, SEEK_SET);
    ncr_pack_reset();
    source_length = 0;
    source_crc = 0;
    int64_t n = 0;
    while (ncr_pack_next(in) >= 0) ++n;
    benchmark::DoNotOptimize(n);
  }
  file_close(in);
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_ncr_pack_next);

// ncr_unpack_put of the packed stream, rated by the bytes restored; arg 0 is
// the test path (no output), arg 1 writes to a file.
void BM_ncr_unpack_put(benchmark::State& state) {
  const fs::path out_path = corpus.dir / "unpacked.dat";
  File* out = state.range(0) ? open_or_die(file_create(out_path.c_str()), out_path) : nullptr;
  for (auto _ : state) {
    if (out) file_seek(out, 0, SEEK_SET);
    ncr_unpack_reset();
    unpack_crc = 0;
    for (unsigned char b : corpus.packed) ncr_unpack_put(b, out);
    if (out) file_flush(out);
    benchmark::DoNotOptimize(unpack_crc);
  }
  if (unpack_crc != corpus.crc) state.SkipWithError("unpacked checksum differs");
  if (out) close_or_die(out);
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_ncr_unpack_put)->ArgName("to_file")->Arg(0)->Arg(1);

// ---- squeeze ----------------------------------------------------------------

// squeeze_count over the packed stream, then squeeze_predict (tree and codes).
void BM_squeeze_count(benchmark::State& state) {
  for (auto _ : state) {
    squeeze_reset();
    for (unsigned char b : corpus.packed) squeeze_count(b);
    benchmark::DoNotOptimize(squeeze_predict());
  }
  set_rate(state, corpus.packed.size());
}
BENCHMARK(BM_squeeze_count);

// squeeze_write: the second pass (ncr_pack_next over the file and the bit
// stream into a file), rated by the file's bytes; the counting is untimed.
void BM_squeeze_write(benchmark::State& state) {
  File* in = open_or_die(file_open_read(corpus.raw_file.c_str()), corpus.raw_file);
  const fs::path out_path = corpus.dir / "squeeze_out.dat";
  File* out = open_or_die(file_create(out_path.c_str()), out_path);
  int32_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    squeeze_reset();
    for (unsigned char b : corpus.packed) squeeze_count(b);
    squeeze_predict();
    file_seek(in, 0, SEEK_SET);
    file_seek(out, 0, SEEK_SET);
    ncr_pack_reset();
    state.ResumeTiming();
    written = squeeze_write(in, out);
    file_flush(out);
  }
  if (written != corpus.squeezed_size) state.SkipWithError("squeeze_write size changed");
  file_close(in);
  close_or_die(out);
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_squeeze_write);

// unsqueeze_start and unsqueeze_next to the end symbol, rated by the packed
// bytes decoded.
void BM_unsqueeze(benchmark::State& state) {
  File* in = open_or_die(file_open_read(corpus.squeezed_file.c_str()), corpus.squeezed_file);
  int64_t n = 0;
  for (auto _ : state) {
    file_seek(in, 0, SEEK_SET);
    stored_bytes_left = corpus.squeezed_size;
    unsqueeze_start(in);
    n = 0;
    while (unsqueeze_next(in) >= 0) ++n;
  }
  if (n != static_cast<int64_t>(corpus.packed.size())) state.SkipWithError("unsqueeze gave a different length");
  file_close(in);
  set_rate(state, corpus.packed.size());
}
BENCHMARK(BM_unsqueeze);

// ---- crunch -----------------------------------------------------------------

// crunch_start, crunch_put over the packed stream, crunch_finish; arg 0 counts
// only (null destination), arg 1 writes a file as pack_entry does.
void BM_crunch(benchmark::State& state) {
  const fs::path out_path = corpus.dir / "crunch_out.dat";
  File* out = state.range(0) ? open_or_die(file_create(out_path.c_str()), out_path) : nullptr;
  for (auto _ : state) {
    if (out) file_seek(out, 0, SEEK_SET);
    crunch_start();
    for (unsigned char b : corpus.packed) crunch_put(b, out);
    crunch_finish(out);
    if (out) file_flush(out);
  }
  if (crunched_size != corpus.crunched_size) state.SkipWithError("crunched size changed");
  if (out) close_or_die(out);
  set_rate(state, corpus.packed.size());
}
BENCHMARK(BM_crunch)->ArgName("to_file")->Arg(0)->Arg(1);

#ifdef KOB_HAVE_UNCRUNCH
// uncrunch_start and uncrunch_next to the end of the entry, rated by the packed
// bytes decoded.
void BM_uncrunch(benchmark::State& state) {
  File* in = open_or_die(file_open_read(corpus.crunched_file.c_str()), corpus.crunched_file);
  int64_t n = 0;
  for (auto _ : state) {
    file_seek(in, 0, SEEK_SET);
    stored_bytes_left = corpus.crunched_size;
    uncrunch_start();
    n = 0;
    while (uncrunch_next(in) >= 0) ++n;
  }
  if (n != static_cast<int64_t>(corpus.packed.size())) state.SkipWithError("uncrunch gave a different length");
  file_close(in);
  set_rate(state, corpus.packed.size());
}
BENCHMARK(BM_uncrunch);
#endif

// ---- whole entries ----------------------------------------------------------

// unpack_entry with no output (the test path: decoder, ncr, checksum), rated by
// the bytes restored. Arg: stowage 4 (squeezed) or 6 (crunched).
void BM_unpack_entry(benchmark::State& state) {
  const bool squeezed = state.range(0) == STOWAGE_SQUEEZED;
  const fs::path& path = squeezed ? corpus.squeezed_file : corpus.crunched_file;
  File* in = open_or_die(file_open_read(path.c_str()), path);
  ArchiveHeader h{};
  std::snprintf(h.name, sizeof h.name, "BENCH.DAT");
  h.stored_size = squeezed ? corpus.squeezed_size : corpus.crunched_size;
  h.crc = corpus.crc;
  h.file_length = static_cast<int32_t>(corpus.raw.size());
  int bad = 0;
  for (auto _ : state) {
    file_seek(in, 0, SEEK_SET);
    current_stowage = static_cast<unsigned char>(state.range(0));
    bad |= unpack_entry(in, nullptr, h);
  }
  if (bad) state.SkipWithError("unpack_entry reported a checksum mismatch");
  file_close(in);
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_unpack_entry)->ArgName("stowage")->Arg(STOWAGE_SQUEEZED)->Arg(STOWAGE_CRUNCHED);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corpus_make();
  std::cout << "input: " << corpus.raw.size() << " bytes; packed " << corpus.packed.size() << ", squeezed "
            << corpus.squeezed_size << ", crunched " << corpus.crunched_size << "\n";
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(corpus.dir);
  return 0;
}
