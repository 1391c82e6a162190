// A and X on several threads where the output folder fails them: a full disk,
// a file-size limit met by an entry that says something before its file is
// written out. The files, messages and status are those of one thread.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"
#include "tests/small_disk.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  cli::RunResult r;
  std::map<std::string, std::string> files;  // name in the output folder -> content
};

// A WORK into the empty folder out (below dir) with threads, under a
// file-size limit when size_limit is not 0.
Outcome extract(const cli::ScratchDir& dir, const std::string& out, const std::string& threads,
                rlim_t size_limit = 0) {
  for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
  const std::vector<std::string> args = {"--threads", threads, "-d", out, "A", "WORK"};
  Outcome o;
  o.r = size_limit == 0 ? cli::run(KOBWEX_PATH, args, "", dir.path())
                        : cli::run_limited(KOBWEX_PATH, args, "", dir.path(), size_limit);
  for (const auto& e : fs::directory_iterator(out)) {
    o.files[e.path().filename().string()] = dir.read(fs::relative(e.path(), dir.path()).string());
  }
  return o;
}

void expect_same(const Outcome& one, const Outcome& many, const std::string& threads) {
  EXPECT_EQ(many.r.status, one.r.status) << threads << " threads";
  EXPECT_EQ(many.r.out, one.r.out) << threads << " threads";
  EXPECT_EQ(many.r.err, one.r.err) << threads << " threads";
  EXPECT_TRUE(many.files == one.files) << threads << " threads: " << many.files.size() << " files, one thread "
                                       << one.files.size();
}

TEST(ExtractThreadsReview, AFullDiskStopsAtTheEntryOneThreadStopsAt) {
  // The disk holds five of the twenty files. Files restored ahead take room
  // the entries before them would have had: they give it back, and the
  // entry that met the full disk is written again in its turn.
  cli::ScratchDir dir;
  cli::SmallDisk disk(dir.file("disk"), "1m");
  if (!disk.why.empty()) GTEST_SKIP() << disk.why;
  std::string archive;
  for (int i = 0; i < 20; ++i) {
    archive += wexfix::stored("F0" + std::to_string(10 + i) + ".DAT", cli::random_bytes(200000, i));
  }
  dir.write("WORK.WEX", archive + wexfix::end_mark());
  const Outcome one = extract(dir, disk.path, "1");
  EXPECT_EQ(one.r.status, 1);
  EXPECT_NE(one.r.err.find("Write fail"), std::string::npos) << one.r.err;
  EXPECT_EQ(one.files.size(), 5u);
  for (const char* threads : {"2", "4", "8", "4", "8"}) expect_same(one, extract(dir, disk.path, threads), threads);
}

TEST(ExtractThreadsReview, AWarningBeforeAFailedWriteIsStillSaid) {
  // An entry shorter than the write buffer is written out only after its
  // checks: one thread says what they found, then stops at the write.
  wexfix::Entry bad_crc;
  bad_crc.name = "BADCRC.TXT";
  bad_crc.data = std::string(5000, 'x');
  bad_crc.crc = 0x1234;
  wexfix::Entry long_length;
  long_length.name = "LENGTH.TXT";
  long_length.data = std::string(5000, 'y');
  long_length.crc = wexfix::crc16(long_length.data);
  long_length.file_length = 9000;
  const struct {
    const char* label;
    wexfix::Entry entry;
    const char* warning;
  } cases[] = {
      {"a checksum that fails", bad_crc, "fails CRC check"},
      {"a length that is wrong", long_length, "fails length check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cli::ScratchDir dir;
    std::string archive;
    for (int i = 0; i < 20; ++i) archive += wexfix::stored("F0" + std::to_string(10 + i) + ".TXT", "before\n");
    archive += wexfix::entry(c.entry);
    for (int i = 0; i < 20; ++i) archive += wexfix::stored("G0" + std::to_string(10 + i) + ".TXT", "behind\n");
    dir.write("WORK.WEX", archive + wexfix::end_mark());
    fs::create_directory(dir.file("OUT"));
    const Outcome one = extract(dir, dir.file("OUT"), "1", 2048);
    EXPECT_EQ(one.r.status, 1);
    EXPECT_NE(one.r.err.find(c.warning), std::string::npos) << one.r.err;
    EXPECT_NE(one.r.err.find("Write fail"), std::string::npos) << one.r.err;
    EXPECT_EQ(one.files.size(), 20u);
    for (const char* threads : {"2", "4", "8"}) expect_same(one, extract(dir, dir.file("OUT"), threads, 2048), threads);
  }
}

}  // namespace
