// Fault injection into the built archiver: writes cut off by a file-size limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that write fails with EFBIG) at a
// sweep of byte counts through an update and a delete, and SIGKILL at a spread
// of moments through updates of a large archive. Whatever happens, the previous
// archive survives: either the run completed and the new archive tests clean,
// or the run failed with the fatal message and the old archive is back,
// unchanged, under its own name; after a SIGKILL it may lie under the backup
// name, and the next run says so instead of offering to delete it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

cli::RunResult run(const std::vector<std::string>& args, const std::string& input,
                   const std::string& cwd) {
  return cli::run(KOBWEX_PATH, args, input, cwd);
}

// Contents that make each method win: noise (stored), runs (packed), a skewed
// alphabet (squeezed), text (crunched).
std::string sample(char kind, size_t size, unsigned seed) {
  std::string s;
  unsigned x = seed * 2654435761u + 1;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  static const char* words[] = {"archive ", "entry ", "header ", "crunch ", "the ", "of "};
  while (s.size() < size) {
    switch (kind) {
      case 'S': s.push_back(static_cast<char>(next())); break;
      case 'P': s.append(40 + next() % 200, static_cast<char>('A' + next() % 3)); s.push_back('x'); break;
      case 'Q': s.push_back("aaaaaaaabbbbccde"[next() % 16]); break;
      default: s += words[next() % 6]; break;
    }
  }
  s.resize(size);
  return s;
}

struct Fixture {
  cli::ScratchDir dir;
  std::vector<std::string> names;
};

// An archive WORK.WEX built by the program from files of every method.
void build_archive(Fixture& f, int files, size_t size) {
  const char kinds[] = "SPQC";
  for (int i = 0; i < files; ++i) {
    std::string name = std::string("F") + static_cast<char>('A' + i) + ".DAT";
    f.dir.write(name, sample(kinds[i % 4], size + static_cast<size_t>(i) * 37, static_cast<unsigned>(i)));
    cli::RunResult r = run({"Z", "WORK", name}, "", f.dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    f.names.push_back(name);
  }
}

size_t names_in(const cli::ScratchDir& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

// T on the archive: every entry okay, no error.
void expect_tests_clean(const std::string& cwd, const std::string& archive, size_t entries) {
  cli::RunResult r = run({"T", archive}, "q\n", cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  size_t okay = 0;
  for (size_t at = 0; (at = r.out.find(" is okay\n", at)) != std::string::npos; ++at) ++okay;
  EXPECT_EQ(okay, entries) << archive << "\n" << r.out;
  EXPECT_NE(r.out.find("\n0 error(s) detected\n"), std::string::npos) << archive << "\n" << r.out;
}

// Limits from 0 through past the largest file of the run, in an uneven stride.
std::vector<rlim_t> sweep(size_t largest) {
  std::vector<rlim_t> limits;
  for (rlim_t n = 0; n < 64; n += 3) limits.push_back(n);
  for (rlim_t n = 64; n < largest + 200; n += 41 + n / 25) limits.push_back(n);
  return limits;
}

// One changing command under every limit of the sweep.
// word: the method the update must choose for the new file ("" for a delete).
void sweep_command(const std::vector<std::string>& args, const std::string& new_file,
                   const std::string& new_content, const std::string& word) {
  Fixture f;
  build_archive(f, 8, 700);
  if (::testing::Test::HasFatalFailure()) return;
  if (!new_file.empty()) f.dir.write(new_file, new_content);
  const std::string original = f.dir.read("WORK.WEX");
  if (!word.empty()) {
    cli::ScratchDir probe;
    probe.write("WORK.WEX", original);
    probe.write(new_file, new_content);
    EXPECT_NE(run(args, "q\n", probe.path()).out.find(" analyzing, " + word + ", done."),
              std::string::npos) << "the new file is not " << word;
  }
  const size_t entries_after = f.names.size() + (args[0] == "U" ? 1 : 0) - (args[0] == "D" ? 1 : 0);
  int failed = 0, completed = 0;
  for (rlim_t limit : sweep(original.size() + new_content.size())) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    cli::ScratchDir run_dir;
    run_dir.write("WORK.WEX", original);
    if (!new_file.empty()) run_dir.write(new_file, new_content);
    cli::RunResult r = cli::run_limited(KOBWEX_PATH, args, "", run_dir.path(), limit);
    if (r.status == 0) {
      ++completed;
      EXPECT_EQ(names_in(run_dir), new_file.empty() ? 1u : 2u);  // no backup, lock or scratch file
      expect_tests_clean(run_dir.path(), "WORK", entries_after);
      continue;
    }
    ++failed;
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const size_t abort_at = r.err.find("\nABORT: ");
    EXPECT_NE(abort_at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Write fail (disk full?)", abort_at), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nWORK.WEX is unchanged.\n", abort_at),
              std::string::npos) << r.err;
    // The incomplete new archive is gone and the previous one as it was.
    EXPECT_EQ(run_dir.read("WORK.WEX"), original);
    EXPECT_EQ(names_in(run_dir), new_file.empty() ? 1u : 2u) << r.err;
    if (::testing::Test::HasFailure()) return;  // one broken limit says enough
  }
  EXPECT_GT(failed, 10);    // the sweep reached into the run
  EXPECT_GT(completed, 0);  // and past its end
}

struct Method {
  const char* name;
  char kind;
  const char* word;
};

void PrintTo(const Method& m, std::ostream* os) { *os << m.name; }

class FullDiskUpdate : public ::testing::TestWithParam<Method> {};

// The new entry's provisional header, its data in each method (and for
// crunching the temporary file), the copying of the old entries before and
// after it, the end mark and the final flush each meet the limit somewhere.
TEST_P(FullDiskUpdate, LeavesThePreviousArchiveUnderItsName) {
  sweep_command({"U", "WORK", "FM.DAT"}, "FM.DAT", sample(GetParam().kind, 1500, 99),
                GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Methods, FullDiskUpdate,
                         ::testing::Values(Method{"stored", 'S', "storing"},
                                           Method{"packed", 'P', "packing"},
                                           Method{"squeezed", 'Q', "squeezing"},
                                           Method{"crunched", 'C', "crunching"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FullDiskDelete, LeavesThePreviousArchiveUnderItsName) {
  sweep_command({"D", "WORK", "FC.DAT"}, "", "", "");
}

// SIGKILL at moments spread over updates of a large archive: afterwards either
// the previous archive is whole (under its own name before the rename, under
// the backup name after it) or the new one is complete and no backup is left.
// A file-size limit from the shell (ulimit -f) leaves SIGXFSZ at its default,
// which would end the run in the middle of a write. The limit is met as a
// full disk instead: the message, status 1, the old archive back under its
// own name, an extraction's old file kept and its temporary gone.
TEST(FileSizeLimit, WithTheSignalAtItsDefaultActsAsAFullDisk) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* input;
  } cases[] = {
      {"update", {"Z", "WORK", "NEW.DAT"}, ""},
      {"extraction over a file", {"X", "WORK", "FA.DAT"}, "y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    build_archive(f, 2, 5000);
    if (::testing::Test::HasFatalFailure()) return;
    f.dir.write("NEW.DAT", sample('S', 9000, 9));
    f.dir.write("FA.DAT", "the old file");
    const std::string original = f.dir.read("WORK.WEX");
    const size_t files = names_in(f.dir);

    struct sigaction saved_action;
    ::sigaction(SIGXFSZ, nullptr, &saved_action);
    ::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it, inherited through exec
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = 3000;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    cli::RunResult r = cli::run(KOBWEX_PATH, c.args, c.input, f.dir.path());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &saved_action, nullptr);

    EXPECT_EQ(r.status, 1) << "128 + " << r.status - 128 << " is a death by signal";
    EXPECT_NE(r.err.find("Write fail (disk full?)"), std::string::npos) << r.err;
    EXPECT_EQ(f.dir.read("WORK.WEX"), original);
    EXPECT_EQ(f.dir.read("FA.DAT"), "the old file");
    EXPECT_EQ(names_in(f.dir), files);  // no backup, lock or temporary left
  }
}

TEST(Killed, UpdateLeavesTheOldOrTheNewArchive) {
  Fixture f;
  build_archive(f, 12, 60000);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::string original = f.dir.read("WORK.WEX");
  const std::string added = sample('C', 400000, 7);

  // How long one update takes, to spread the kills over it.
  cli::ScratchDir timing;
  timing.write("WORK.WEX", original);
  timing.write("NEW.DAT", added);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run({"Z", "WORK", "NEW.DAT"}, "", timing.path()).status, 0);
  const auto whole = std::chrono::steady_clock::now() - t0;

  int old_kept = 0, new_complete = 0;
  for (int step = 0; step <= 24; ++step) {
    SCOPED_TRACE("kill at step " + std::to_string(step));
    cli::ScratchDir d;
    d.write("WORK.WEX", original);
    d.write("NEW.DAT", added);
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(d.path().c_str()) != 0) ::_exit(126);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(KOBWEX_PATH, KOBWEX_PATH, "Z", "WORK", "NEW.DAT", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(whole * step / 20);
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // The archive's name holds the old archive or the complete new one; a
    // backup left beside it is the old archive, which the next update
    // offers to delete as usual.
    ASSERT_TRUE(d.exists("WORK.WEX"));
    if (d.read("WORK.WEX") == original) {
      ++old_kept;
    } else {
      ++new_complete;
      expect_tests_clean(d.path(), "WORK", f.names.size() + 1);
    }
    if (d.exists("WORK.BAK")) {
      EXPECT_EQ(d.read("WORK.BAK"), original);
      cli::RunResult next = run({"Z", "WORK", "NEW.DAT"}, "n\n", d.path());
      EXPECT_EQ(next.status, 1);
      EXPECT_NE(next.out.find("WARNING: Backup copy WORK.BAK exists!  Delete it (y/n)? "),
                std::string::npos) << next.out;
      EXPECT_EQ(d.read("WORK.BAK"), original);
    }
    if (::testing::Test::HasFailure()) return;
  }
  std::printf("kills: %d left the old archive, %d the complete new one\n", old_kept, new_complete);
  EXPECT_GT(old_kept, 0);
}

}  // namespace
