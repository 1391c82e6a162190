// Room on the disk for an add packed ahead on many threads: the scratch
// files the packed forms wait in must not hold room the archive needs.
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"
#include "tests/small_disk.h"

namespace {

namespace fs = std::filesystem;

using cli::SmallDisk;

// Twenty files of 250,000 random bytes (stored) added on eight threads from
// a 5 MiB disk, the current folder and so the scratch place: the result,
// 5,000,582 bytes, fits, with less room to spare than one file's form. A
// form kept in scratch after it is written out, or whole in scratch while it
// is copied, would not fit beside the archive.
TEST(ThreadsRoom, ManyFilesOnADiskWithRoomForTheResultOnly) {
  cli::ScratchDir dir;
  SmallDisk disk(dir.file("disk"), "5m");
  if (!disk.why.empty()) GTEST_SKIP() << disk.why;
  fs::create_directory(dir.file("p"));
  constexpr int FILES = 20;
  constexpr size_t SIZE = 250000;
  for (int i = 0; i < FILES; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p/PART%02d.DAT", i);
    dir.write(name, cli::random_bytes(SIZE, 20 + static_cast<uint32_t>(i)));
  }
  cli::RunResult r =
      cli::run(KOBWEX_PATH, {"--threads", "8", "-b", "U", "WORK", "../P"}, "", dir.file("disk"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  cli::RunResult t = cli::run(KOBWEX_PATH, {"-b", "T", "disk/WORK"}, "", dir.path());
  EXPECT_EQ(t.status, 0) << t.out;
  ASSERT_TRUE(fs::exists(dir.file("disk/WORK.WEX")));
  EXPECT_EQ(fs::file_size(dir.file("disk/WORK.WEX")), FILES * (29 + SIZE) + 2);
  for (const auto& e : fs::directory_iterator(dir.file("disk"))) {
    EXPECT_EQ(e.path().filename().string(), "WORK.WEX");  // no scratch file left
  }
}

}  // namespace
