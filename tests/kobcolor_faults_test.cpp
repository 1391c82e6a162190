// KOBCOLOR on awkward targets: the colour block at the very end of the file or
// cut short by it, and a target that shrinks while the program waits. The file
// changes only where and when X completes.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli_runner.h"
#include "tests/kobcolor_fixture.h"

namespace {

using namespace kobcolor_test;

cli::RunResult run(const cli::ScratchDir& dir, const std::string& input) {
  return cli::run(KOBCOLOR_PATH, {"KOB.EXE"}, input, dir.path());
}

// The block as the last 32 bytes: X writes exactly the changed word, and the
// file keeps its size.
TEST(KobcolorFaults, BlockInTheLastBytesIsWrittenInPlace) {
  const size_t size = 9000;
  const std::string original = executable(size, size - 32);
  for (const char* input : {"1\nS\n5\n14\n1\nX\n", "1\nS\n5\n14\n1\nQ\n", "1\nS\n5\n"}) {
    SCOPED_TRACE(input);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", original);
    cli::RunResult r = run(dir, input);
    const bool saved = r.out.find("Writing changes to file...") != std::string::npos;
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), saved ? with_word(original, 12, 0x1E, size - 32) : original),
              "same");
    EXPECT_EQ(saved, std::string(input).find('X') != std::string::npos) << r.out;
  }
}

// A marker in the last bytes whose block the file cuts short is no block: the
// program reads to the end, aborts, and writes nothing (never past the end).
TEST(KobcolorFaults, MarkerCutShortByTheEndIsNotABlock) {
  for (size_t keep : {4u, 5u, 20u, 31u}) {
    SCOPED_TRACE(keep);
    std::string bytes = executable(9000, 9000 - 32).substr(0, 9000 - 32 + keep);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", bytes);
    cli::RunResult r = run(dir, "1\nS\n5\n14\n1\nX\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("Writing changes"), std::string::npos) << r.out;
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), bytes), "same");
  }
}

// A write that stops part way (here a file-size limit inside the block, as a full disk
// would stop it) leaves no part of the new block behind: the file is as it was and the
// program says it could not write.
TEST(KobcolorFaults, AWriteStoppedPartWayLeavesTheFileAsItWas) {
  const size_t at = 5110;
  const std::string original = executable(9000, at);
  for (rlim_t limit : {at + 10, at + 31, rlim_t{at}}) {
    SCOPED_TRACE(limit);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", original);
    cli::RunResult r = cli::run_limited(KOBCOLOR_PATH, {"KOB.EXE"}, "1\nS\n2\n12x\nS\n3\n1\n\nX\n",
                                        dir.path(), limit);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "\nKOBCOLOR [KOB.EXE]: Unable to write to file: File too large -- Aborting. . .\n");
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), original), "same");
  }
}

// The same write from --set, the program started with the signal of a file-size limit at
// its default (which would end it part way through the block).
TEST(KobcolorFaults, ASetWriteStoppedPartWayLeavesTheFileAsItWas) {
  if (std::system("env --default-signal=XFSZ true 2>/dev/null") != 0) GTEST_SKIP() << "env has no --default-signal";
  const size_t at = 5110;
  const std::string original = executable(9000, at);
  cli::ScratchDir dir;
  dir.write("KOB.EXE", original);
  cli::RunResult r = cli::run_limited("/usr/bin/env", {"--default-signal=XFSZ", KOBCOLOR_PATH, "--set", "2=12,7",
                                                       "--set", "3=1,7", "KOB.EXE"},
                                      "", dir.path(), at + 10);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, "\nKOBCOLOR [KOB.EXE]: Unable to write to file: File too large -- Aborting. . .\n");
  EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), original), "same");
}

}  // namespace
