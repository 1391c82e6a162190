// What the eye cannot see in a run: the block flushed to the disk before the program says
// it is written (observed with strace), and each question's text sent out before the
// program waits for its answer on a pipe (a conversation that answers only what it saw).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "tests/cli_runner.h"
#include "tests/kobcolor_fixture.h"

using namespace kobcolor_test;

namespace {

const std::string KOBCOLOR = KOBCOLOR_PATH;

// True when the trace holds the call, returning 0, somewhere behind the place.
bool succeeds_after(const std::string& trace, size_t from, const std::string& call) {
  for (size_t at = trace.find(call, from); at != std::string::npos; at = trace.find(call, at + 1)) {
    size_t result = trace.find_first_not_of(' ', at + call.size());
    if (result != std::string::npos && trace.compare(result, 4, "= 0\n") == 0) return true;
  }
  return false;
}

// The write of the block (32 bytes at its place) is followed by an fsync of the same file
// that succeeds, both with X at the screen and with --set.
TEST(KobcolorSync, TheBlockIsFlushedToTheDiskBeforeTheEnd) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  struct Case {
    std::vector<std::string> args;
    const char* input;
  };
  const Case cases[] = {
      {{"KOB.EXE"}, "1\nS\n5\n14\n1\nX\n"},
      {{"--set", "5=14,1", "KOB.EXE"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    // The leak checker of a sanitizer build cannot run under ptrace: off for this run.
    std::vector<std::string> args = {"-f", "-o", dir.file("trace"), "-e", "trace=pwrite64,fsync,fdatasync",
                                     "-E", "ASAN_OPTIONS=detect_leaks=0", KOBCOLOR};
    args.insert(args.end(), c.args.begin(), c.args.end());
    cli::RunResult r = cli::run("/usr/bin/strace", args, c.input, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), with_word(executable(), 12, 0x1E)), "same");
    // Lines such as "4242 pwrite64(3, "..."..., 32, 5000) = 32", then "4242 fsync(3) = 0".
    const std::string trace = dir.read("trace");
    size_t write = trace.find(", 32, 5000) = 32\n");
    ASSERT_NE(write, std::string::npos) << trace;
    size_t call = trace.rfind("pwrite64(", write);
    ASSERT_NE(call, std::string::npos) << trace;
    const std::string fd = trace.substr(call + 9, trace.find(',', call) - call - 9);
    EXPECT_TRUE(succeeds_after(trace, write, "fsync(" + fd + ")") ||
                succeeds_after(trace, write, "fdatasync(" + fd + ")"))
        << trace;
  }
}

// Answers each question only once its text has come out on the pipe; a text kept in the
// program's buffer while it waits would leave both sides waiting until the deadline.
TEST(KobcolorSync, TheQuestionComesOutBeforeTheProgramWaitsOnAPipe) {
  cli::ScratchDir dir;
  dir.write("KOB.EXE", executable());
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl(KOBCOLOR.c_str(), KOBCOLOR.c_str(), "KOB.EXE", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find("\nEnter choice: ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_NE(seen.find("\nEnter choice: "), std::string::npos) << seen;
  const std::string answers = "1\nq\n";
  EXPECT_EQ(::write(in[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  ::close(in[1]);
  char buffer[4096];
  while (::read(out[0], buffer, sizeof buffer) > 0) {
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), executable()), "same");
}

}  // namespace
