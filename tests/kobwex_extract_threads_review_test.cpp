// A and X on several threads where the output folder fails them: a full disk,
// a file-size limit met by an entry that says something before its file is
// written out, the output folder removed while the run goes on. The files,
// messages and status are those of one thread.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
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
  // The disk holds five of the twenty files, or 24 files in all. Files
  // restored ahead take room or files the entries before them would have
  // had: they give it back, and the entry that met the full disk is made
  // again in its turn.
  const struct {
    const char* label;
    const char* disk;  // the tmpfs's size, and its number of files
    size_t entry_size;
    size_t files;
    const char* words;
  } cases[] = {
      {"no room", "1m", 200000, 5, "Write fail"},
      {"no more files", "10m,nr_inodes=25", 1000, 24, "Cannot create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cli::ScratchDir dir;
    cli::SmallDisk disk(dir.file("disk"), c.disk);
    if (!disk.why.empty()) GTEST_SKIP() << disk.why;
    std::string archive;
    for (int i = 0; i < 40; ++i) {
      archive += wexfix::stored("F0" + std::to_string(10 + i) + ".DAT", cli::random_bytes(c.entry_size, i));
    }
    dir.write("WORK.WEX", archive + wexfix::end_mark());
    const Outcome one = extract(dir, disk.path, "1");
    EXPECT_EQ(one.r.status, 1);
    EXPECT_NE(one.r.err.find(c.words), std::string::npos) << one.r.err;
    EXPECT_EQ(one.files.size(), c.files);
    for (const char* threads : {"2", "4", "8", "4", "8"}) expect_same(one, extract(dir, disk.path, threads), threads);
  }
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

// A WORK into OUT (below dir) with threads, standard error on a pipe read
// only once the run is blocked writing to it, its messages waiting: then OUT
// is removed, with entries restored ahead of the one the run is at.
Outcome extract_removing_the_folder(const cli::ScratchDir& dir, const std::string& threads) {
  fs::remove_all(dir.file("OUT"));
  Outcome o;
  int p[2];
  if (::pipe(p) != 0) return o;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(p[1], 2);
    ::close(p[0]);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl(KOBWEX_PATH, KOBWEX_PATH, "--threads", threads.c_str(), "-d", "OUT", "A", "WORK", nullptr);
    ::_exit(127);
  }
  ::close(p[1]);
  // Blocked: the pipe holds the same bytes for a while.
  int held = -1;
  for (int still = 0, i = 0; still < 15 && i < 1000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int now = 0;
    ::ioctl(p[0], FIONREAD, &now);
    still = now == held && now > 0 ? still + 1 : 0;
    held = now;
  }
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the run was to wait at its messages";
  fs::remove_all(dir.file("OUT"));
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) o.r.err.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  o.r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  if (fs::exists(dir.file("OUT"))) {
    for (const auto& e : fs::directory_iterator(dir.file("OUT"))) {
      o.files[e.path().filename().string()] = dir.read("OUT/" + e.path().filename().string());
    }
  }
  return o;
}

TEST(ExtractThreadsReview, AnOutputFolderRemovedMeanwhileIsMadeAgainForTheFilesAhead) {
  // More messages than the pipe holds: the run waits at one, far from the end.
  cli::ScratchDir dir;
  std::string archive;
  for (int i = 0; i < 4000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    archive += wexfix::stored(name, "entry\n");
  }
  dir.write("WORK.WEX", archive + wexfix::end_mark());
  const Outcome one = extract_removing_the_folder(dir, "1");
  EXPECT_EQ(one.r.status, 0) << one.r.err.substr(0, 300);
  EXPECT_GT(one.files.size(), 100u);
  EXPECT_LT(one.files.size(), 3900u);
  for (const char* threads : {"2", "4", "8"}) expect_same(one, extract_removing_the_folder(dir, threads), threads);
}

TEST(ExtractThreadsReview, NoThreadToBeHadLeavesTheWorkToTheMainThread) {
  // Each thread's stack as large as the stack limit, which the address
  // space cannot hold: not one worker starts, and the run is one thread's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build reserves far more address space than the 256 MiB this test allows";
#endif
  cli::ScratchDir dir;
  std::string archive;
  for (int i = 0; i < 30; ++i) archive += wexfix::stored("F0" + std::to_string(10 + i) + ".TXT", "entry\n");
  dir.write("WORK.WEX", archive + wexfix::end_mark());
  fs::create_directory(dir.file("OUT"));
  const auto run = [&](const std::string& threads) {
    for (const auto& e : fs::directory_iterator(dir.file("OUT"))) fs::remove_all(e.path());
    Outcome o;
    o.r = cli::run("/usr/bin/prlimit",
                   {"--stack=1073741824", "--as=268435456", KOBWEX_PATH, "--threads", threads, "-d", "OUT", "A", "WORK"},
                   "", dir.path());
    for (const auto& e : fs::directory_iterator(dir.file("OUT"))) {
      o.files[e.path().filename().string()] = dir.read("OUT/" + e.path().filename().string());
    }
    return o;
  };
  const Outcome one = run("1");
  EXPECT_EQ(one.r.status, 0) << one.r.err;
  EXPECT_EQ(one.files.size(), 30u);
  for (const char* threads : {"2", "8"}) expect_same(one, run(threads), threads);
}

}  // namespace
