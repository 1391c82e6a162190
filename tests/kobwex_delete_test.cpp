// D on small archives built from the byte layouts: the entries that stay,
// the messages, a missing archive, and a write that fails.
#include <gtest/gtest.h>

#include <string>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"
#include "tests/kobwex_session.h"

namespace {

using kobwex_session::ARCHIVE;
using kobwex_session::command_output;
using kobwex_session::Sample;
using kobwex_session::sample_archive;
using kobwex_session::samples;
using wexfix::coded;
using wexfix::end_mark;
using wexfix::stored;

TEST(KobwexDelete, PatternDeletesEveryMatchingEntry) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("A.C", "int a;") + stored("D.TXT", "d") + stored("B.C", "int b;") +
                         end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "*.C"}, "", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(command_output(r.out), "Deleting file: A.C\nDeleting file: B.C\n");
  EXPECT_EQ(dir.read(ARCHIVE), stored("D.TXT", "d") + end_mark());
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

TEST(KobwexDelete, EveryEntryLeavesOnlyTheEndMark) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("A.TXT", "a") + stored("B.TXT", "b") + end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "*.*"}, "", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(command_output(r.out), "Deleting file: A.TXT\nDeleting file: B.TXT\n");
  EXPECT_EQ(dir.read(ARCHIVE), end_mark());
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

TEST(KobwexDelete, NoMatchKeepsTheEntries) {
  const std::string archive = sample_archive();
  cli::ScratchDir dir;
  dir.write(ARCHIVE, archive);
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "Z.TXT"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(command_output(r.out), "File not found: Z.TXT\n");
  // The code-1 entry G.TXT comes back with a full header as code 2.
  std::string expected;
  for (const Sample& s : samples())
    expected += coded(s.stowage == 1 ? 2 : s.stowage, s.name, s.data, s.content);
  EXPECT_EQ(dir.read(ARCHIVE), expected + end_mark());
}

TEST(KobwexDelete, KeptNamesComeBackUpperCased) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("keep.txt", "k") + stored("drop.txt", "d") + end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "drop.txt"}, "", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(command_output(r.out), "Deleting file: DROP.TXT\n");
  EXPECT_EQ(dir.read(ARCHIVE), stored("KEEP.TXT", "k") + end_mark());
}

TEST(KobwexDelete, MissingArchiveIsCreatedEmpty) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "X.TXT"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(command_output(r.out), "Creating new archive: WORK.WEX\nFile not found: X.TXT\n");
  EXPECT_EQ(dir.read(ARCHIVE), end_mark());
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

// A write that fails while the new archive is written stops the program; the
// incomplete new archive never had the archive's name, which holds the previous one.
TEST(KobwexDelete, WriteFailureLeavesThePreviousArchive) {
  cli::ScratchDir dir;
  const std::string big(8192, 'b');
  const std::string archive = stored("A.TXT", "a") + stored("B.TXT", big) + end_mark();
  dir.write(ARCHIVE, archive);
  // Files of this process may not grow past 4 KiB; the write then fails with
  // EFBIG instead of raising SIGXFSZ.
  cli::RunResult r = cli::run("/bin/sh",
                              {"-c", "ulimit -f 4; trap '' XFSZ; exec \"$0\" D WORK A.TXT",
                               KOBWEX_PATH},
                              "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nABORT: WORK.WEX : Write fail (disk full?): File too large"
                   "\nWORK.WEX is unchanged.\n");
  EXPECT_EQ(dir.read(ARCHIVE), archive);
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

}  // namespace
