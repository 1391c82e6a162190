// U and Z with files packed on several threads: the archive, the messages and
// the failures are those of one thread.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args, int uid = -1) {
  return cli::run(KOBWEX_PATH, args, "", dir.path(), uid);
}

// Contents for every method, and at every seventh file one past the
// crunched form's 64 KiB held in memory.
std::string content(int i) {
  return cli::mixed_content(i, i % 7 == 6 ? 150000 : static_cast<size_t>(i % 5) * 900);
}

// Forty files, and an old WORK.WEX holding two of them in an older form,
// so that the call both adds and updates.
struct Docs : ::testing::Test {
  cli::ScratchDir dir;
  std::string old_archive;
  std::vector<std::string> names;
  void SetUp() override {
    for (int i = 0; i < 40; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "F%03d.TXT", i);
      names.push_back(name);
      dir.write(name, i == 3 || i == 10 ? "older" : content(i));
    }
    ASSERT_EQ(kobwex(dir, {"--threads", "1", "U", "WORK", "F003.TXT", "F010.TXT"}).status, 0);
    old_archive = dir.read("WORK.WEX");
    dir.write("F003.TXT", content(3));
    dir.write("F010.TXT", content(10));
  }
  // The arguments before "U WORK" and the names after them.
  std::vector<std::string> add(std::vector<std::string> options) const {
    options.push_back("U");
    options.push_back("WORK");
    options.insert(options.end(), names.begin(), names.end());
    return options;
  }
  // The run with these arguments from the old archive: its output and the archive.
  struct Outcome {
    cli::RunResult r;
    std::string archive;
    time_t stamp = 0;  // the archive's modification time
  };
  Outcome run(const std::vector<std::string>& args, int uid = -1) {
    dir.write("WORK.WEX", old_archive);
    if (uid >= 0) {
      EXPECT_EQ(::chown(dir.file("WORK.WEX").c_str(), uid, uid), 0);
    }
    Outcome o{kobwex(dir, args, uid), "", 0};
    o.archive = dir.read("WORK.WEX");
    struct stat st;
    if (::stat(dir.file("WORK.WEX").c_str(), &st) == 0) o.stamp = st.st_mtime;
    return o;
  }
};

TEST_F(Docs, ManyThreadsGiveTheArchiveAndMessagesOfOne) {
  const Outcome one = run(add({"--threads", "1"}));
  ASSERT_EQ(one.r.status, 0) << one.r.err;
  ASSERT_NE(one.r.out.find("Updating existing file: F003.TXT   analyzing, "), std::string::npos);
  ASSERT_NE(one.r.out.find("crunching, done."), std::string::npos);
  for (const char* threads : {"2", "3", "8"}) {
    const Outcome many = run(add({std::string("--threads=") + threads}));
    EXPECT_EQ(many.r.status, 0) << threads << many.r.err;
    EXPECT_EQ(many.r.out, one.r.out) << threads;
    EXPECT_TRUE(many.archive == one.archive) << threads << " threads: the archives differ";
  }
  const Outcome cores = run(add({}));
  EXPECT_EQ(cores.r.out, one.r.out);
  EXPECT_TRUE(cores.archive == one.archive) << "one thread a core: the archives differ";
}

// A file that passes the checks but cannot be opened when its turn comes
// (the test holds a write lease on it, so that an open for reading that
// will not wait fails) is reported in its turn, and an update of it keeps
// the old entry, as with one thread.
TEST_F(Docs, AFileThatCannotBeOpenedIsReportedInItsTurn) {
  ::signal(SIGIO, SIG_IGN);  // the lease's break notice
  std::vector<int> leased;
  for (const char* name : {"F010.TXT", "F020.TXT"}) {
    const int fd = ::open(dir.file(name).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    leased.push_back(fd);
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      for (int f : leased) ::close(f);
      GTEST_SKIP() << "no file leases here";
    }
  }
  const Outcome one = run(add({"--threads", "1"}));
  const Outcome many = run(add({"--threads", "4"}));
  for (int fd : leased) ::close(fd);
  EXPECT_EQ(one.r.status, 1);
  ASSERT_NE(one.r.out.find("\nCannot read file: F010.TXT\nAdding new file: F011.TXT  "), std::string::npos)
      << one.r.out;
  ASSERT_NE(one.r.out.find("\nCannot read file: F020.TXT\nAdding new file: F021.TXT  "), std::string::npos);
  EXPECT_EQ(many.r.status, 1);
  EXPECT_EQ(many.r.out, one.r.out);
  EXPECT_TRUE(many.archive == one.archive) << "the archives differ";
}

// A write that fails part way (a file-size limit: the large files pass it)
// stops the run at the same file with the same words, the old archive put
// back, however many threads packed ahead into scratch.
TEST_F(Docs, AFailedWriteStopsAtTheSameFile) {
  auto limited = [&](const char* threads) {
    dir.write("WORK.WEX", old_archive);
    Outcome o{cli::run_limited(KOBWEX_PATH, add({"--threads", threads}), "", dir.path(), 120000), ""};
    o.archive = dir.read("WORK.WEX");
    return o;
  };
  const Outcome one = limited("1");
  EXPECT_NE(one.r.status, 0);
  ASSERT_NE(one.r.err.find("Write fail"), std::string::npos) << one.r.err;
  EXPECT_TRUE(one.archive == old_archive);
  const Outcome many = limited("4");
  EXPECT_EQ(many.r.status, one.r.status);
  EXPECT_EQ(many.r.out, one.r.out);
  EXPECT_EQ(many.r.err, one.r.err);
  EXPECT_TRUE(many.archive == old_archive);
}

TEST(ThreadsOption, TakesANumberFromOneTo256) {
  cli::ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--threads", "0", "L", "WORK"}, 1},   {{"--threads", "257", "L", "WORK"}, 1},
      {{"--threads=x", "L", "WORK"}, 1},      {{"--threads", "4x", "L", "WORK"}, 1},
      {{"--threads"}, 1},                     {{"--threads=", "L", "WORK"}, 1},
      {{"--threads", "256", "L", "WORK"}, 0}, {{"--threads=3", "L", "WORK"}, 0},
  };
  for (const auto& c : cases) {
    const cli::RunResult r = kobwex(dir, c.args);
    EXPECT_EQ(r.status == 1 && !r.err.empty() && r.err.find("--threads") != std::string::npos, c.status == 1)
        << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << ": " << r.status << " " << r.err;
  }
}

}  // namespace

namespace {

// One large file a call, of each method: with two threads its crunch runs
// beside the rest of the analysis, and the entry and words are one thread's;
// a crunch scratch write that fails there (a file-size limit below the
// crunch's first write, when its first 64 KiB leave memory) stops the run
// with one thread's words and status.
TEST(LargeFile, TheCrunchBesideGivesOneThreadsEntry) {
  std::string words, runs, skewed;
  for (unsigned x = 1; words.size() < 400000; x = x * 1103515245u + 12345u) {
    words += (x >> 16) % 3 ? "entry " : "header\n";
    runs.append(30 + (x >> 27), static_cast<char>('a' + (x >> 20) % 3));
    skewed.push_back("aaaaaaabbbccd"[(x >> 16) % 13]);
  }
  const struct {
    const char* name;
    std::string bytes;
    rlim_t limit;  // 0: none
  } cases[] = {
      {"WORDS.TXT", words, 0},
      {"RUNS.TXT", runs, 0},
      {"SKEWED.TXT", skewed, 0},
      {"NOISE.BIN", cli::random_bytes(400000, 5), 0},
      {"NOISE.BIN", cli::random_bytes(400000, 5), 50000},
  };
  for (const auto& c : cases) {
    cli::ScratchDir dir;
    dir.write(c.name, c.bytes);
    std::string archive[2];
    cli::RunResult r[2];
    for (int t = 0; t < 2; ++t) {
      const std::vector<std::string> args = {"--threads", t == 0 ? "1" : "2", "U", "WORK", c.name};
      r[t] = c.limit == 0 ? kobwex(dir, args) : cli::run_limited(KOBWEX_PATH, args, "", dir.path(), c.limit);
      archive[t] = dir.read("WORK.WEX");
      std::filesystem::remove(dir.file("WORK.WEX"));
    }
    EXPECT_EQ(r[0].status, c.limit == 0 ? 0 : 1) << c.name << r[0].err;
    if (c.limit != 0) {
      EXPECT_NE(r[0].err.find("fputch:  Write fail"), std::string::npos) << r[0].err;
    }
    EXPECT_EQ(r[1].status, r[0].status) << c.name;
    EXPECT_EQ(r[1].out, r[0].out) << c.name;
    EXPECT_EQ(r[1].err, r[0].err) << c.name;
    EXPECT_TRUE(archive[1] == archive[0]) << c.name << ": the archives differ";
  }
}

}  // namespace

namespace {

// A file that keeps changing (its size toggled all the while by another
// thread) is reported in its turn and not added, and the other files are
// added as with one thread; the archive's date is theirs, not the changing
// file's (the others are dated 2020, the changing one now).
TEST_F(Docs, AFileChangingAllTheWhileIsReportedInItsTurn) {
  const struct timespec year_2020[2] = {{1600000000, 0}, {1600000000, 0}};
  for (const std::string& name : names) ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), year_2020, 0), 0);
  dir.write("F020.TXT", cli::random_bytes(3000000, 4));
  std::atomic<bool> stop{false};
  const int fd = ::open(dir.file("F020.TXT").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::thread toggler([&] {
    for (off_t size = 3000000; !stop; size ^= 1) (void)::ftruncate(fd, size);
  });
  const Outcome one = run(add({"--threads", "1"}));
  const Outcome many = run(add({"--threads", "4"}));
  stop = true;
  toggler.join();
  ::close(fd);
  for (const Outcome* o : {&one, &many}) {
    EXPECT_EQ(o->r.status, 1);
    const size_t at = o->r.out.find("Adding new file: F020.TXT   analyzing, ");
    ASSERT_NE(at, std::string::npos) << o->r.out;
    EXPECT_NE(o->r.out.find("\nF020.TXT changed while it was read; not added\nAdding new file: F021.TXT  ", at),
              std::string::npos)
        << o->r.out.substr(at, 200);
  }
  EXPECT_TRUE(many.archive == one.archive) << "the archives differ";
  EXPECT_LT(one.stamp, 1600000000 + 86400) << "one thread: the changing file's date";
  EXPECT_EQ(many.stamp, one.stamp) << "the archives' dates differ";
}

}  // namespace
