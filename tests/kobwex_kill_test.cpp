// An extraction over an existing file, killed with SIGKILL at moments spread
// over its run: the file is the old one or the whole new one every time,
// never a part of the new one, and where the folder takes unnamed files no
// temporary is left. Stopped by a signal it can catch, it also takes its
// unfinished temporary file with it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts `kobwex X WORK BIG.DAT` in dir answering y to the overwrite question.
pid_t start_extraction(const std::string& dir) {
  int in[2];
  if (::pipe(in) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(KOBWEX_PATH, KOBWEX_PATH, "X", "WORK", "BIG.DAT", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  const char answer[] = "y\n";
  if (::write(in[1], answer, 2) != 2) ADD_FAILURE() << "answer not sent";
  ::close(in[1]);
  return pid;
}

bool temp_left(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".KOBWEX-")) return true;
  return false;
}

// True while pid has a file of dir open for writing other than the archive:
// the new file, named or not.
bool writing_in(pid_t pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fds, ec)) {
    std::error_code lec;
    const std::string target = fs::read_symlink(e.path(), lec).string();
    if (target.starts_with(dir + "/") && !target.ends_with("/WORK.WEX")) return true;
  }
  return false;
}

// Whether the file system of dir makes unnamed files (O_TMPFILE).
bool takes_unnamed_files(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(KobwexKill, ExtractionKilledLeavesTheOldOrTheWholeNewFile) {
  std::string content(48 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 7);
  const std::string old_file = "the old file, complete";
  cli::ScratchDir dir;
  dir.write("WORK.WEX", wexfix::stored("BIG.DAT", content) + wexfix::end_mark());

  // One whole run gives the span over which the kills are spread.
  dir.write("BIG.DAT", old_file);
  const auto t0 = Clock::now();
  int st = 0;
  ::waitpid(start_extraction(dir.path()), &st, 0);
  const auto whole = Clock::now() - t0;
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ASSERT_EQ(dir.read("BIG.DAT") == content, true);

  const bool unnamed = takes_unnamed_files(dir.path());
  constexpr int KILL_POINTS = 16;
  // Over the old file, and where no file of the name was.
  for (bool over_old : {true, false}) {
    SCOPED_TRACE(over_old ? "over the old file" : "no file before");
    int old_seen = 0, new_seen = 0, killed_while_writing = 0;
    for (int k = 0; k <= KILL_POINTS; ++k) {
      for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with(".KOBWEX-")) fs::remove(e.path());
      if (over_old) {
        dir.write("BIG.DAT", old_file);
      } else {
        fs::remove(dir.file("BIG.DAT"));
      }
      const pid_t pid = start_extraction(dir.path());
      std::this_thread::sleep_for(whole * k / KILL_POINTS);
      const bool was_writing = writing_in(pid, dir.path());
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      if (WIFSIGNALED(st) && was_writing) ++killed_while_writing;
      // Unnamed, the new file gets a name only when complete: where there was
      // no file it is linked in place at once; over the old one it is linked
      // under a temporary name for the rename, so a kill within that rename
      // may leave it there, but whole.
      if (unnamed) {
        for (const auto& e : fs::directory_iterator(dir.path())) {
          const std::string name = e.path().filename();
          if (!name.starts_with(".KOBWEX-")) continue;
          EXPECT_TRUE(over_old) << "kill point " << k << ": a temporary left";
          EXPECT_TRUE(dir.read(name) == content) << "kill point " << k << ": a part left in " << name;
        }
      }
      const std::string now = dir.exists("BIG.DAT") ? dir.read("BIG.DAT") : "(none)";
      if (now == (over_old ? old_file : "(none)")) {
        ++old_seen;
      } else if (now == content) {
        ++new_seen;
      } else {
        ADD_FAILURE() << "kill point " << k << ": a file of " << now.size() << " bytes";
      }
    }
    std::printf("kills: %d left the old state, %d the new file, %d hit the write\n", old_seen,
                new_seen, killed_while_writing);
    EXPECT_GT(killed_while_writing, 0) << "no kill came while the file was written";
  }
}

// SIGINT, SIGTERM, SIGHUP and SIGPIPE (a reader of standard output gone)
// while the new file is written: the run ends by the signal, the old file is
// as it was and no partial temporary is left beside it.
TEST(KobwexKill, ExtractionStoppedBySignalLeavesNoTemporary) {
  std::string content(48 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 7);
  const std::string old_file = "the old file, complete";
  cli::ScratchDir dir;
  dir.write("WORK.WEX", wexfix::stored("BIG.DAT", content) + wexfix::end_mark());
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    bool hit = false;
    for (int attempt = 0; attempt < 20 && !hit; ++attempt) {
      dir.write("BIG.DAT", old_file);
      const pid_t pid = start_extraction(dir.path());
      int st = 0;
      // The signal comes once the new file is there, while it is written.
      while (!hit && ::waitpid(pid, &st, WNOHANG) == 0) {
        if (writing_in(pid, dir.path())) {
          ::kill(pid, sig);
          hit = true;
        }
      }
      if (hit) ::waitpid(pid, &st, 0);
      if (!hit || !WIFSIGNALED(st)) {
        hit = false;  // ended before the signal came: again
        continue;
      }
      EXPECT_EQ(WTERMSIG(st), sig);
      EXPECT_FALSE(temp_left(dir.path()));
      const std::string now = dir.read("BIG.DAT");
      EXPECT_TRUE(now == old_file || now == content) << now.size() << " bytes";
    }
    EXPECT_TRUE(hit) << "no signal came while the file was written";
  }
}

}  // namespace
