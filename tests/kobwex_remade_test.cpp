// A file whose crunched form grows past its packed bytes and then wins them
// back: its crunch is made again at the end, into a new archive on standard
// output (a pipe) as into a file, on one thread or two, and the entry
// restores the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli_runner.h"

namespace {

cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args) {
  return cli::run(KOBWEX_PATH, args, "", dir.path());
}

// Words, then noise, then a long tail of the same words.
std::string words_noise_words() {
  std::string words;
  for (unsigned x = 7; words.size() < 2000000; x = x * 1103515245u + 12345u) {
    words += (x >> 16) % 3 ? "entry " : (x >> 16) % 5 ? "header\n" : "name, ";
  }
  return words.substr(0, 60000) + cli::random_bytes(300000, 3) + words;
}

TEST(KobwexRemade, ACrunchThatWinsBackIsTheSameThroughAPipeAndIntoAFile) {
  cli::ScratchDir dir;
  dir.write("MIXED.DAT", words_noise_words());
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    ASSERT_EQ(kobwex(dir, {"--threads", threads, "-b", "z", "WORK", "MIXED.DAT"}).status, 0);
    const cli::RunResult piped = kobwex(dir, {"--threads", threads, "z", "-", "MIXED.DAT"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_NE(piped.err.find("analyzing, crunching, done."), std::string::npos) << piped.err;
    EXPECT_EQ(piped.out, dir.read("WORK.WEX"));
    const cli::RunResult tested = kobwex(dir, {"t", "WORK"});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    std::filesystem::remove(dir.file("WORK.WEX"));
  }
}

}  // namespace
