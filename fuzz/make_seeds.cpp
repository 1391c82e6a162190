// Writes the seed corpus: make_seeds DIR makes DIR/<harness>/seed-N for every harness.
#include <cstdio>
#include <string>

#include "fuzz/seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string();
  const fuzzseeds::Corpus corpus = fuzzseeds::make_corpus(dir + "/work");
  for (const auto& [harness, inputs] : corpus) {
    std::filesystem::create_directories(dir + "/" + harness);
    for (size_t i = 0; i < inputs.size(); ++i) {
      // A seed-N left by an earlier run is overwritten, but one numbered past the end of this
      // corpus stays in its folder.
      fuzzseeds::write_all(dir + "/" + harness + "/seed-" + std::to_string(i), inputs[i]);
    }
  }
  // The inputs are held in memory, so the work folder is not needed after they are built.
  std::filesystem::remove_all(dir + "/work");
  return 0;
}
