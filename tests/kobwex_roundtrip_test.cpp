// Whole-program round trip: files added with Z come back byte for byte through
// T and A, whichever method each one was given.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/cli_runner.h"

namespace {

// One file to archive: `name` is used for the source file, the add command, the lookup in the test
// output and the extracted file, so it must be spelled exactly as the archiver prints and writes
// it.
struct Input {
  const char* name;  // entry name (8.3)
  std::string bytes;
};

// Text-like input from a small vocabulary: long enough to fill the crunch table.
std::string words(size_t n, uint32_t seed) {
  static const char* const vocabulary[] = {"archive ", "entry ", "header ", "crunch ", "squeeze ",
                                           "\n", "table ", "0x90 ", "run ", "length, "};
  // The fixed seed makes the text the same on each run. The 10 in the draw below must equal the
  // number of vocabulary entries.
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += vocabulary[gen() % 10];
  // The last word may overshoot, so the text is cut to exactly n bytes.
  s.resize(n);
  return s;
}

// Runs of byte 0x90, one longer each time, with an "x" between them so that they don't merge. For
// n = 20000, runs of 1 to 198 take 19899 bytes with their separators, and the next is cut to 101.
std::string runs_of_flag(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += std::string(1 + i % 300, '\x90') + "x";
  s.resize(n);
  return s;
}

std::vector<Input> inputs() {
  // The run lengths lie on both sides of 255, the largest value one byte holds, and of its double,
  // 510.
  return {
      {"EMPTY.DAT", ""},
      {"ONE.DAT", "A"},
      {"HELLO.TXT", "hello"},
      {"RUN254.DAT", std::string(254, 'A')},
      {"RUN255.DAT", std::string(255, 'A')},
      {"RUN256.DAT", std::string(256, 'A')},
      {"RUN257.DAT", std::string(257, 'A')},
      {"RUN510.DAT", std::string(510, 'A')},
      {"RUN511.DAT", std::string(511, 'A')},
      {"FLAGS.DAT", runs_of_flag(20000)},
      {"FLAG2.DAT", std::string(2, '\x90')},
      {"RANDOM.DAT", cli::random_bytes(70000, 7)},
      {"FEW.DAT", [] {  // four symbols only: squeezing wins
         std::string s = cli::random_bytes(5000, 3);
         // The low two bits always give an index from 0 to 3, even where char is signed and
         // negative.
         for (char& c : s) c = "ACGT"[c & 3];
         return s;
       }()},
      {"WORDS.TXT", words(300000, 11)},
      {"BIGRUNS.DAT", [] {
         std::string s;
         // Lengths go from 0 to 699 and start over, 669000 bytes in all; neighbouring runs differ
         // in byte value, so they stay separate.
         for (int i = 0; i < 2000; ++i) s += std::string(static_cast<size_t>(i % 700), static_cast<char>(i));
         return s;
       }()},
  };
}

TEST(KobwexRoundTrip, EveryMethodComesBackThroughTestAndExtract) {
  cli::ScratchDir src, out;
  const std::vector<Input> files = inputs();
  for (const Input& f : files) {
    src.write(f.name, f.bytes);
    // Each file is added by its own run, so every run after the first updates an existing archive.
    cli::RunResult r = cli::run(KOBWEX_PATH, {"z", "work", f.name}, "", src.path());
    ASSERT_EQ(r.status, 0) << f.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("done.\n"), std::string::npos) << f.name << ": " << r.out;
  }

  cli::RunResult listing = cli::run(KOBWEX_PATH, {"l", "work"}, "", src.path());
  ASSERT_EQ(listing.status, 0);
  // Guards the inputs: if a change to them left one method unused, the round trip would no longer
  // cover it.
  for (const char* method : {"   --   ", " Packed ", "Squeezed", "Crunched"})
    EXPECT_NE(listing.out.find(method), std::string::npos) << "no entry " << method << "\n"
                                                            << listing.out;

  cli::RunResult test = cli::run(KOBWEX_PATH, {"t", "work"}, "", src.path());
  ASSERT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("\n0 error(s) detected\n"), std::string::npos) << test.out;
  for (const Input& f : files)
    EXPECT_NE(test.out.find("File " + std::string(f.name) + " is okay\n"), std::string::npos)
        << f.name;

  // Extract everything into another folder: answer N to the output-directory key.
  cli::RunResult all = cli::run(KOBWEX_PATH, {"a", src.file("WORK.WEX")}, "n\nq\n", out.path());
  ASSERT_EQ(all.status, 0) << all.out << all.err;
  for (const Input& f : files) {
    ASSERT_TRUE(out.exists(f.name)) << f.name << "\n" << all.out;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print hundreds of kilobytes of binary
    // data.
    EXPECT_TRUE(out.read(f.name) == f.bytes) << f.name << " differs after extraction";
  }
}

}  // namespace
