// A file that changes while it is added: it shrinks or grows during the
// analysis, or other bytes of the same length (and the same time) are met by
// the second reading. It is not added, the run says so and ends with status
// 1, and the archive is the old one byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/background_run.h"
#include "tests/cli_runner.h"

namespace {

TEST(Changing, AFileThatChangesWhileReadIsNotAdded) {
  const std::string old = wexfix::stored("A.TXT", "a") + wexfix::end_mark();
  const size_t SIZE = 30000000;
  const struct {
    const char* what;
    const char* when;  // stopped as soon as the run has printed this
    std::function<void(const std::string& path)> change;
  } cases[] = {
      {"shrinks", " analyzing, ", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000000), 0); }},
      {"grows", " analyzing, ",
       [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "more", 4), 4);
         ::close(fd);
       }},
      {"other bytes, same length and time, between the passes", "storing, ",
       [](const std::string& p) {
         struct stat st;
         ASSERT_EQ(::stat(p.c_str(), &st), 0);
         const int fd = ::open(p.c_str(), O_RDWR);
         ASSERT_GE(fd, 0);
         unsigned char last = 0;
         ASSERT_EQ(::pread(fd, &last, 1, st.st_size - 1), 1);
         last = static_cast<unsigned char>(last ^ 0xFF);
         ASSERT_EQ(::pwrite(fd, &last, 1, st.st_size - 1), 1);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::futimens(fd, times), 0);
         ::close(fd);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", old);
    dir.write("big.dat", cli::random_bytes(SIZE, 8));
    cli::SameProcessor together;  // stopped before it reads on
    cli::Background run(dir, {"Z", "WORK", "BIG.DAT"}, -1, true);
    ASSERT_TRUE(run.wait_for(c.when)) << run.seen;
    ::kill(run.pid, SIGSTOP);
    c.change(dir.file("big.dat"));
    ::kill(run.pid, SIGCONT);
    EXPECT_EQ(run.finish(), 1) << run.seen;
    EXPECT_NE(run.seen.find("\nBIG.DAT changed while it was read; not added\n"), std::string::npos)
        << run.seen;
    EXPECT_EQ(run.seen.find("done."), std::string::npos) << run.seen;
    EXPECT_EQ(dir.read("WORK.WEX"), old);
    // Stamped with its one entry's date, not the refused file's.
    struct tm entry = {};
    entry.tm_year = 2021 - 1900;
    entry.tm_mon = 5;
    entry.tm_mday = 15;
    entry.tm_hour = 13;
    entry.tm_min = 45;
    entry.tm_sec = 30;
    entry.tm_isdst = -1;
    struct stat st;
    ASSERT_EQ(::stat(dir.file("WORK.WEX").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, std::mktime(&entry));
  }
}

}  // namespace
