// bench_runs: copies standard input to standard output and, behind every
// STRIDE bytes, a run of LENGTH copies of the byte just copied. Over data that
// neither squeezes nor crunches (compressed files) it makes a corpus that the
// run-length code packs.
//
//   bench_runs STRIDE LENGTH < IN > OUT
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_runs STRIDE LENGTH < IN > OUT\n");
    return 1;
  }
  const long stride = std::strtol(argv[1], nullptr, 10);
  const long length = std::strtol(argv[2], nullptr, 10);
  if (stride <= 0 || length < 0) {
    std::fprintf(stderr, "bench_runs: STRIDE must be positive, LENGTH not negative\n");
    return 1;
  }
  std::vector<unsigned char> block(static_cast<size_t>(stride));
  std::vector<unsigned char> run(static_cast<size_t>(length));
  for (size_t got; (got = std::fread(block.data(), 1, block.size(), stdin)) > 0;) {
    bool ok = std::fwrite(block.data(), 1, got, stdout) == got;
    if (got == block.size() && length > 0) {
      std::fill(run.begin(), run.end(), block[got - 1]);
      ok = ok && std::fwrite(run.data(), 1, run.size(), stdout) == run.size();
    }
    if (!ok) {
      std::perror("bench_runs");
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
