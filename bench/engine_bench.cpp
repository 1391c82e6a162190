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
#include "archiver/format/header.h"  // current_stowage, ArchiveHeader
#include "archiver/packing/crunch.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/squeeze.h"
#include "archiver/packing/uncrunch.h"
#include "archiver/packing/unpack.h"
#include "archiver/packing/unsqueeze.h"
#include "archiver/platform/file.h"
#include "archiver/packing/reference/runlength_reference.h"

namespace fs = std::filesystem;

namespace {

// The input and its encoded forms, made once before the benchmarks run.
struct Corpus {
  fs::path dir;
  std::vector<unsigned char> raw;     // the file's bytes
  std::vector<unsigned char> packed;  // its run-length packed stream
  fs::path raw_file, packed_file, squeezed_file, crunched_file, crunched_plain_file;
  // Sizes the encoders reported. They bound the decoders' input, and the squeezed and crunched
  // ones also check that timed runs still write the same amount.
  int32_t squeezed_size = 0;
  int32_t crunched_size = 0;
  int32_t crunched_plain_size = 0;
  // Checksum of raw from a start value of 0. Every stowage restores the same bytes, so this one
  // value serves all the unpack_entry runs.
  uint16_t crc = 0;
};

// Filled by corpus_make before the benchmarks start and only read by them.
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
    // The subtraction cannot wrap, since data never grows past limit. With a limit of 100 and 90
    // bytes held, a 30-byte file adds its first 10.
    const size_t take = std::min(bytes.size(), limit - data.size());
    data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
  };
  if (const char* path = std::getenv("KOB_BENCH_INPUT")) {
    append(path);
  } else {
    std::vector<fs::path> headers;
    for (const auto& e : fs::directory_iterator("/usr/include"))
      if (e.is_regular_file() && e.path().extension() == ".h") headers.push_back(e.path());
    // Directory order is unspecified; sorting gives the same input on each run over the same
    // headers.
    std::sort(headers.begin(), headers.end());
    for (const auto& p : headers) {
      if (data.size() >= limit) break;
      append(p);
    }
  }
  // An unreadable file yields no bytes and so ends here, as does a limit of 0, which is also what
  // KOB_BENCH_BYTES gives when it does not start with a number.
  if (data.empty()) die("no input");
  return data;
}

// Hands f back so that the check can wrap the opening call itself; p serves only the message.
File* open_or_die(File* f, const fs::path& p) {
  if (f == nullptr) die("cannot open " + p.string());
  return f;
}

// A failed close ends the run, so a write error that shows up only at closing does not leave a
// short file to be measured.
void close_or_die(File* f) {
  if (!file_close(f)) die("a write to a temporary file failed");
}

// The run-length stream of data through the block packer.
std::vector<unsigned char> block_pack(const std::vector<unsigned char>& data) {
  // Sized for the largest output first, with 3 bytes more for what ncr_pack_block_end may add,
  // then cut to the n bytes really written.
  std::vector<unsigned char> out(ncr_pack_block_room(data.size()) + 3);
  NcrBlockPacker p;
  ncr_block_start(&p);
  size_t n = ncr_pack_block(&p, data.data(), data.size(), out.data());
  // The end call can still emit bytes held back in p, so they go right behind the block's output
  // and count towards n.
  n += ncr_pack_block_end(&p, out.data() + n);
  out.resize(n);
  return out;
}

void write_or_die(const fs::path& path, const std::vector<unsigned char>& bytes) {
  File* f = open_or_die(file_create(path.c_str()), path);
  if (!file_write(f, bytes.data(), bytes.size())) die("cannot write " + path.string());
  close_or_die(f);
}

// Runs the crunch engine once in its required order: start, data, finish. The size returned is the
// engine's own global, which holds the latest result, so it is read before another crunch begins.
int32_t crunch_to(const fs::path& path, const std::vector<unsigned char>& stream) {
  File* f = open_or_die(file_create(path.c_str()), path);
  crunch_start();
  crunch_block(stream.data(), stream.size(), f);
  crunch_finish(f);
  close_or_die(f);
  return crunched_size;
}

// Builds each encoded form once, outside the timed loops, and ends the run if the squeeze results
// disagree with each other or with the checksum.
void corpus_make() {
  size_t limit = 4u << 20;
  if (const char* s = std::getenv("KOB_BENCH_BYTES")) limit = std::strtoull(s, nullptr, 10);
  corpus.raw = read_input(limit);
  corpus.crc = crc16_block(0, corpus.raw.data(), corpus.raw.size());

  // mkdtemp writes the chosen name over the X's, so this must be a writable array; made points
  // into it.
  char tmpl[] = "/tmp/kobwex-bench-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (made == nullptr) die("cannot make a temporary directory");
  corpus.dir = made;
  corpus.raw_file = corpus.dir / "input.dat";
  corpus.squeezed_file = corpus.dir / "squeezed.dat";
  corpus.crunched_file = corpus.dir / "crunched.dat";

  write_or_die(corpus.raw_file, corpus.raw);
  corpus.packed = block_pack(corpus.raw);
  corpus.packed_file = corpus.dir / "packed.dat";
  corpus.crunched_plain_file = corpus.dir / "crunched_plain.dat";
  write_or_die(corpus.packed_file, corpus.packed);

  // Squeeze counts and crunched forms as pack_entry makes them.
  squeeze_reset();
  squeeze_count_block(corpus.packed.data(), corpus.packed.size());
  // Besides giving the size, this builds the tree and codes that squeeze_write uses below, so
  // reset, count and predict must all come before that write.
  const int32_t predicted = squeeze_predict();
  corpus.crunched_size = crunch_to(corpus.crunched_file, corpus.packed);
  // The plain form crunches the raw bytes, while the one above crunches the run-length packed
  // stream.
  corpus.crunched_plain_size = crunch_to(corpus.crunched_plain_file, corpus.raw);
  File* raw = open_or_die(file_open_read(corpus.raw_file.c_str()), corpus.raw_file);
  File* squeezed = open_or_die(file_create(corpus.squeezed_file.c_str()), corpus.squeezed_file);
  // squeeze_write packs the raw file itself. The codes were counted from corpus.packed, so both
  // packings have to agree for the size check below to hold.
  const SqueezeWritten w = squeeze_write(raw, squeezed);
  corpus.squeezed_size = w.stored_size;
  close_or_die(squeezed);
  close_or_die(raw);
  if (w.crc != corpus.crc) die("squeeze_write's checksum differs from crc16_block");
  if (corpus.squeezed_size != predicted) die("squeeze_write wrote other than squeeze_predict said");
}

// Called after the timed loop, when the iteration count is final. MB is decimal: 100 iterations
// over 4194304 bytes make 419.43 MB, which kIsRate divides by the elapsed time.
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
    // Makes the result count as used, or the compiler could drop the loop that computes it.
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

// The block packer over the file's bytes, rated by the bytes read.
void BM_ncr_pack_block(benchmark::State& state) {
  std::vector<unsigned char> out(ncr_pack_block_room(FILE_BUFFER_SIZE) + 3);
  for (auto _ : state) {
    NcrBlockPacker p;
    ncr_block_start(&p);
    size_t n = 0;
    // Feeds the packer in pieces of one file buffer, the last one possibly shorter: 10 bytes with
    // a buffer of 4 would go in as 4, 4 and 2. p carries its state across the cuts, while out is
    // overwritten each time because only the count is wanted.
    for (size_t i = 0; i < corpus.raw.size(); i += FILE_BUFFER_SIZE) {
      const size_t k = std::min(FILE_BUFFER_SIZE, corpus.raw.size() - i);
      n += ncr_pack_block(&p, corpus.raw.data() + i, k, out.data());
    }
    n += ncr_pack_block_end(&p, out.data());
    benchmark::DoNotOptimize(n);
  }
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_ncr_pack_block);

// The byte-at-a-time reference encoder, for comparison.
void BM_ncr_pack_next_reference(benchmark::State& state) {
  File* in = open_or_die(file_open_read(corpus.raw_file.c_str()), corpus.raw_file);
  for (auto _ : state) {
    // The encoder reads from the file and keeps state between calls, so each iteration needs both
    // the rewind and the reset.
    file_seek(in, 0, SEEK_SET);
    ncr_pack_reset();
    int64_t n = 0;
    while (ncr_pack_next(in) >= 0) ++n;
    benchmark::DoNotOptimize(n);
  }
  file_close(in);
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_ncr_pack_next_reference);

// The run-length decoder over the packed stream into a counting sink, rated
// by the bytes restored.
struct CountingSink {
  uint64_t n = 0;
  // The decoder hands over stretches of bytes through put and repeats through run. Only lengths
  // are added, so a put of 5 and a run of 7 make n 12 and no copying is timed.
  void put(const unsigned char*, size_t k) { n += k; }
  void run(unsigned, unsigned k) { n += k; }
};
void BM_ncr_unpack_block(benchmark::State& state) {
  uint64_t restored = 0;
  for (auto _ : state) {
    NcrUnpacker d;
    CountingSink sink;
    ncr_unpack_block(d, corpus.packed.data(), corpus.packed.size(), sink);
    restored = sink.n;
    benchmark::DoNotOptimize(restored);
  }
  // Checked once, outside the timing, on the last iteration's count.
  if (restored != corpus.raw.size()) state.SkipWithError("the decoder restored another length");
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_ncr_unpack_block);

// ---- squeeze ----------------------------------------------------------------

// squeeze_count_block over the packed stream, then squeeze_predict (tree and codes).
void BM_squeeze_count(benchmark::State& state) {
  for (auto _ : state) {
    // Without the reset the counts of earlier iterations would add up.
    squeeze_reset();
    squeeze_count_block(corpus.packed.data(), corpus.packed.size());
    benchmark::DoNotOptimize(squeeze_predict());
  }
  set_rate(state, corpus.packed.size());
}
BENCHMARK(BM_squeeze_count);

// squeeze_write: the second pass (the file read, packed and bit-coded into a
// file), rated by the file's bytes; the counting is untimed.
void BM_squeeze_write(benchmark::State& state) {
  File* in = open_or_die(file_open_read(corpus.raw_file.c_str()), corpus.raw_file);
  const fs::path out_path = corpus.dir / "squeeze_out.dat";
  File* out = open_or_die(file_create(out_path.c_str()), out_path);
  int32_t written = 0;
  for (auto _ : state) {
    // The codes are rebuilt and both files rewound off the clock. Rewinding out makes each pass
    // overwrite the last instead of growing the file.
    state.PauseTiming();
    squeeze_reset();
    squeeze_count_block(corpus.packed.data(), corpus.packed.size());
    squeeze_predict();
    file_seek(in, 0, SEEK_SET);
    file_seek(out, 0, SEEK_SET);
    state.ResumeTiming();
    written = squeeze_write(in, out).stored_size;
    // Flushed while the clock runs, so that handing over the buffered output is part of the
    // measured cost.
    file_flush(out);
  }
  if (written != corpus.squeezed_size) state.SkipWithError("squeeze_write size changed");
  file_close(in);
  close_or_die(out);
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_squeeze_write);

// The table decoder of squeezed data alone, rated by the packed bytes decoded.
void BM_unsqueeze_block(benchmark::State& state) {
  File* in = open_or_die(file_open_read(corpus.squeezed_file.c_str()), corpus.squeezed_file);
  // Static, so the decoder and its buffer stay off the stack; unsqueeze_start sets the decoder up
  // again in each iteration.
  static Unsqueezer u;
  static unsigned char out[16 * 1024];
  int64_t n = 0;
  for (auto _ : state) {
    file_seek(in, 0, SEEK_SET);
    // Limits the decoder to the squeezed bytes of the file, and is made anew together with the
    // rewind.
    StoredInput si{in, corpus.squeezed_size};
    unsqueeze_start(u, si);
    n = 0;
    // Each call gives at most 16384 bytes and 0 marks the end, so 40000 packed bytes need at least
    // three calls that return data.
    for (size_t got; (got = unsqueeze_block(u, si, out, sizeof out)) > 0;) n += static_cast<int64_t>(got);
  }
  if (n != static_cast<int64_t>(corpus.packed.size())) state.SkipWithError("unsqueeze gave a different length");
  file_close(in);
  set_rate(state, corpus.packed.size());
}
BENCHMARK(BM_unsqueeze_block);

// ---- crunch -----------------------------------------------------------------

// crunch_start, crunch_block over the packed stream, crunch_finish; arg 0
// counts only (null destination), arg 1 writes a file as pack_entry does.
void BM_crunch_block(benchmark::State& state) {
  const fs::path out_path = corpus.dir / "crunch_out.dat";
  File* out = state.range(0) ? open_or_die(file_create(out_path.c_str()), out_path) : nullptr;
  for (auto _ : state) {
    if (out) file_seek(out, 0, SEEK_SET);
    crunch_start();
    crunch_block(corpus.packed.data(), corpus.packed.size(), out);
    crunch_finish(out);
    if (out) file_flush(out);
  }
  // Both arguments must reach the size corpus_make recorded, since counting and writing crunch the
  // same stream.
  if (crunched_size != corpus.crunched_size) state.SkipWithError("crunched size changed");
  if (out) close_or_die(out);
  set_rate(state, corpus.packed.size());
}
BENCHMARK(BM_crunch_block)->ArgName("to_file")->Arg(0)->Arg(1);

// ---- whole entries ----------------------------------------------------------

// unpack_entry with no output (the test path: decoder, run-length decoder,
// checksum, length), rated by the bytes restored, for every stowage.
void BM_unpack_entry(benchmark::State& state) {
  const unsigned char stowage = static_cast<unsigned char>(state.range(0));
  const fs::path* path = &corpus.raw_file;
  int32_t size = static_cast<int32_t>(corpus.raw.size());
  // Picks the file and stored size that match the stowage. STOWAGE_STORED has no case of its own
  // and keeps the raw file set above.
  switch (stowage) {
    case STOWAGE_PACKED: path = &corpus.packed_file; size = static_cast<int32_t>(corpus.packed.size()); break;
    case STOWAGE_SQUEEZED: path = &corpus.squeezed_file; size = corpus.squeezed_size; break;
    case STOWAGE_CRUNCHED_PLAIN: path = &corpus.crunched_plain_file; size = corpus.crunched_plain_size; break;
    case STOWAGE_CRUNCHED: path = &corpus.crunched_file; size = corpus.crunched_size; break;
    default: break;
  }
  File* in = open_or_die(file_open_read(path->c_str()), *path);
  ArchiveHeader h{};
  std::snprintf(h.name, sizeof h.name, "BENCH.DAT");
  // The stored size follows the encoded form, whereas the checksum and file length describe the
  // restored bytes and are the same for each stowage.
  h.stored_size = size;
  h.crc = corpus.crc;
  h.file_length = static_cast<int32_t>(corpus.raw.size());
  int bad = 0;
  for (auto _ : state) {
    file_seek(in, 0, SEEK_SET);
    // The stowage reaches unpack_entry through this global and not through the header, so it has
    // to be set before the call.
    current_stowage = stowage;
    // Results are or-ed together, so a failure in one iteration is still seen after the loop.
    bad |= unpack_entry(in, nullptr, h);
  }
  if (bad) state.SkipWithError("unpack_entry reported a failed check");
  file_close(in);
  set_rate(state, corpus.raw.size());
}
BENCHMARK(BM_unpack_entry)
    ->ArgName("stowage")
    ->Arg(STOWAGE_STORED)
    ->Arg(STOWAGE_PACKED)
    ->Arg(STOWAGE_SQUEEZED)
    ->Arg(STOWAGE_CRUNCHED_PLAIN)
    ->Arg(STOWAGE_CRUNCHED);

}  // namespace

// Flags are parsed first, so an unknown one ends the run before any temporary file is made. The
// corpus must exist before the benchmarks run, and its directory is removed only once they are
// done.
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
