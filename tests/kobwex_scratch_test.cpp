// Room for an add: a file system with room for the result but not for the
// crunched form of incompressible data, a run without any writable place
// for scratch files, and a sync of the new archive that fails.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"
#include "tests/small_disk.h"

namespace {

namespace fs = std::filesystem;

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

using cli::SmallDisk;

// 4,000,000 random bytes are stored; their crunched form, about 1.35 times
// as long, does not fit on a 5 MiB disk beside the archive, the stored form
// does. Run from that disk (where a scratch file would go), the add
// succeeds and the archive tests clean.
TEST(Room, IncompressibleAddOnADiskWithRoomForTheResultOnly) {
  cli::ScratchDir dir;
  SmallDisk disk(dir.file("disk"), "5m");
  if (!disk.why.empty()) GTEST_SKIP() << disk.why;
  dir.write("disk/WORK.WEX", wexfix::stored("A.TXT", "a") + wexfix::end_mark());
  dir.write("big.dat", cli::random_bytes(4000000, 9));
  cli::RunResult r = cli::run(KOBWEX_PATH, {"Z", "WORK", "../BIG.DAT"}, "", dir.file("disk"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("storing, done.\n"), std::string::npos) << r.out;
  cli::RunResult t = cli::run(KOBWEX_PATH, {"T", "disk/WORK"}, "q\n", dir.path());
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(count_of(t.out, " is okay\n"), 2u) << t.out;
  EXPECT_EQ(fs::file_size(dir.file("disk/WORK.WEX")), 29u + 1 + 29 + 4000000 + 2);
}

// The current folder read-only and TMPDIR missing: a file that crunches is
// crunched all the same, as with any scratch place.
TEST(Room, NoWritableScratchPlace) {
  std::string why;
  const int uid = cli::unprivileged_uid(KOBWEX_PATH, &why);
  if (uid == -2) GTEST_SKIP() << why;
  cli::ScratchDir dir;
  fs::create_directory(dir.file("out"));
  std::string text;
  while (text.size() < 200000) text += "the archive keeps every entry in its place; ";
  dir.write("notes.txt", text);
  ASSERT_EQ(::chmod(dir.file("notes.txt").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.file("out").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);  // root ignores it: the run is uid's
  cli::RunResult r = cli::run("/bin/sh", {"-c", "TMPDIR=/nonexistent exec \"$0\" Z out/WORK NOTES.TXT",
                                          KOBWEX_PATH},
                              "", dir.path(), uid);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("crunching, done.\n"), std::string::npos) << r.out;
  cli::RunResult t = cli::run(KOBWEX_PATH, {"T", "out/WORK"}, "q\n", dir.path());
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(count_of(t.out, " is okay\n"), 1u) << t.out;
}

// The new archive's fsync fails (made to fail by strace's fault injection):
// the run stops with the write failure and the archive stays the old one.
TEST(Room, AFailedSyncOfTheNewArchiveChangesNothing) {
  if (std::system("strace -o /dev/null -e inject=fsync:error=EIO true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot inject a failed fsync here";
  }
  cli::ScratchDir dir;
  const std::string old = wexfix::stored("A.TXT", "a") + wexfix::end_mark();
  dir.write("WORK.WEX", old);
  dir.write("f.txt", "f");
  // The leak check cannot work under ptrace: off in sanitizer builds.
  const char* command =
      "ASAN_OPTIONS=detect_leaks=0 exec strace -f -o /dev/null -e inject=fsync:error=EIO \"$0\" "
      "Z WORK F.TXT";
  cli::RunResult r = cli::run("/bin/sh", {"-c", command, KOBWEX_PATH}, "", dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "\nABORT: WORK.WEX : Write fail (disk full?): Input/output error\nWORK.WEX is unchanged.\n");
  EXPECT_EQ(dir.read("WORK.WEX"), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
