// Updates whose entries are large enough to be copied in the kernel: the copy
// of old entries into the new archive and of the temporary file into it, cut
// off by a file-size limit (SIGXFSZ ignored, so the copy fails with EFBIG) at
// limits spread through them. Either the run completes with the same archive
// as without a limit, or it fails with the fatal message and the previous
// archive is back, unchanged, under its own name.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli_runner.h"

namespace {

std::string words(size_t n, unsigned seed) {  // crunched
  static const char* const w[] = {"entry ", "header ", "archive ", "the ", "of ", "data\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += w[rng() % 6];
  s.resize(n);
  return s;
}

// Writes the file to add with one fixed modification time, so that every run
// stamps its entry alike however long the runs take.
void write_new_file(const cli::ScratchDir& dir, const std::string& bytes) {
  dir.write("NEW.DAT", bytes);
  const struct timespec fixed[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, dir.file("NEW.DAT").c_str(), fixed, 0);
}

struct Case {
  const char* what;
  std::vector<std::string> args;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class LargeCopy : public ::testing::TestWithParam<Case> {};

TEST_P(LargeCopy, FailsCleanlyOrGivesTheUnlimitedArchive) {
  const Case& c = GetParam();
  cli::ScratchDir base;
  base.write("A.DAT", "small");
  base.write("B.DAT", cli::random_bytes(700000, 1));
  base.write("C.DAT", words(900000, 2));
  base.write("D.DAT", cli::random_bytes(300000, 3));
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT", "D.DAT"}) {
    ASSERT_EQ(cli::run(KOBWEX_PATH, {"Z", "WORK", name}, "", base.path()).status, 0);
  }
  write_new_file(base, words(600000, 4));
  const std::string original = base.read("WORK.WEX");

  cli::ScratchDir free_run;
  free_run.write("WORK.WEX", original);
  write_new_file(free_run, base.read("NEW.DAT"));
  cli::RunResult r = cli::run(KOBWEX_PATH, c.args, "", free_run.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string expected = free_run.read("WORK.WEX");
  ASSERT_NE(expected, original);

  int failed = 0, completed = 0;
  for (rlim_t limit = 1000; limit < expected.size() + 300000; limit += 97003) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    cli::ScratchDir dir;
    dir.write("WORK.WEX", original);
    write_new_file(dir, base.read("NEW.DAT"));
    r = cli::run_limited(KOBWEX_PATH, c.args, "", dir.path(), limit);
    if (r.status == 0) {
      ++completed;
      EXPECT_EQ(dir.read("WORK.WEX"), expected);
      EXPECT_FALSE(dir.exists("WORK.BAK"));
      continue;
    }
    ++failed;
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Write fail (disk full?)"), std::string::npos) << r.err;
    // The incomplete new archive is gone, the previous one back under its name.
    EXPECT_FALSE(dir.exists("WORK.BAK")) << r.out << r.err;
    EXPECT_EQ(dir.read("WORK.WEX"), original);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(failed, 5);
  EXPECT_GT(completed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LargeCopy,
    ::testing::Values(Case{"delete_first", {"D", "WORK", "A.DAT"}},
                      Case{"add_crunched_between", {"Z", "WORK", "NEW.DAT"}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
