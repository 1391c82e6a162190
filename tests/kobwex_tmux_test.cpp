// The archiver in a real terminal whose standard output is piped on: tmux runs
// it in a detached session with its own socket; the prompts and questions must
// show on the terminal while the command's output goes into the pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

constexpr auto DEADLINE = std::chrono::seconds(20);

using cli::run_output;
using cli::shell_quote;

// One tmux server running a shell line in the scratch folder; the line's exit
// status shows on the screen as EXIT=N.
class Tmux {
 public:
  Tmux(const cli::ScratchDir& dir, const std::string& line) {
    static std::atomic<int> counter{0};
    socket_ = "kobwex" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    dir.write("run.sh", line + "\necho \"EXIT=$?\"\nsleep 600\n");
    tmux("new-session -d -x 100 -y 30 -c " + shell_quote(dir.path()) + " " +
         shell_quote("env TERM=xterm LC_ALL=C.UTF-8 sh run.sh"));
  }
  ~Tmux() { tmux("kill-server"); }
  void keys(const std::string& args) { tmux("send-keys -t 0 " + args); }
  std::string screen() { return run_output(command("capture-pane -p -t 0")); }
  bool wait_for_text(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    while (std::chrono::steady_clock::now() < end) {
      last_ = screen();
      if (last_.find(text) != std::string::npos) return true;
      // The program has ended: no later screen will bring the text.
      if (last_.find("EXIT=") != std::string::npos) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  const std::string& last() const { return last_; }

 private:
  std::string command(const std::string& args) {
    return "tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null";
  }
  void tmux(const std::string& args) { std::system(command(args).c_str()); }
  std::string socket_;
  std::string last_;
};

bool has_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

const std::string PROMPT = "WEX[WORK.WEX]> Enter command (? for options):";

// `kobwex l work | cat`: the listing goes down the pipe, the prompt comes to the
// terminal, and q typed there ends the run.
TEST(KobwexTerminal, PromptShowsWhenOutputIsPiped) {
  if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
  cli::ScratchDir dir;
  dir.write("WORK.WEX", wexfix::stored("NOTES.TXT", "notes\n") + wexfix::end_mark());
  Tmux t(dir, shell_quote(KOBWEX_PATH) + " l work | cat > piped.txt");
  ASSERT_TRUE(t.wait_for_text(PROMPT)) << t.last();
  t.keys("q Enter");
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.last();
  const std::string piped = dir.read("piped.txt");
  EXPECT_NE(piped.find("WEX> Processing archive: WORK.WEX\n"), std::string::npos) << piped;
  EXPECT_NE(piped.find("NOTES.TXT"), std::string::npos) << piped;
  EXPECT_EQ(piped.find("Enter command"), std::string::npos) << piped;
}

// The overwrite question, with its warning, is asked on the terminal too.
TEST(KobwexTerminal, QuestionsShowWhenOutputIsPiped) {
  if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
  cli::ScratchDir dir;
  dir.write("WORK.WEX", wexfix::stored("NOTES.TXT", "new\n") + wexfix::end_mark());
  dir.write("NOTES.TXT", "old\n");
  Tmux t(dir, shell_quote(KOBWEX_PATH) + " x work notes.txt | cat > piped.txt");
  ASSERT_TRUE(t.wait_for_text("WARNING: File NOTES.TXT already exists!  Overwrite it (y/n)?"))
      << t.last();
  t.keys("y Enter");
  ASSERT_TRUE(t.wait_for_text(PROMPT)) << t.last();
  t.keys("q Enter");
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.last();
  EXPECT_EQ(dir.read("NOTES.TXT"), "new\n");
  EXPECT_EQ(dir.read("piped.txt").find("Overwrite"), std::string::npos);
}

// The archive "-" never goes to or comes from the terminal: an archive's
// bytes would drive the terminal, and a read from it would wait for typing.
// The refusal comes at once, status 1; through pipes the same calls work.
TEST(KobwexTerminal, NoArchiveToOrFromTheTerminal) {
  if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
  cli::ScratchDir dir;
  dir.write("WORK.WEX", wexfix::stored("NOTES.TXT", "notes\n") + wexfix::end_mark());
  dir.write("notes.txt", "notes\n");
  const std::string k = shell_quote(KOBWEX_PATH);
  const struct {
    std::string line;
    std::string shown;
  } cases[] = {
      {k + " z - notes.txt", "kobwex: no archive to a terminal: redirect standard output"},
      {k + " -b l -", "kobwex: no archive from a terminal: redirect standard input"},
      {k + " -p x - notes.txt", "kobwex: no archive from a terminal: redirect standard input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Tmux t(dir, c.line);
    ASSERT_TRUE(t.wait_for_text("EXIT=1")) << t.last();
    EXPECT_NE(t.last().find(c.shown), std::string::npos) << t.last();
  }
  Tmux piped(dir, k + " z - notes.txt | " + k + " -p x - notes.txt > restored.txt");
  ASSERT_TRUE(piped.wait_for_text("EXIT=0")) << piped.last();
  EXPECT_EQ(dir.read("restored.txt"), "notes\n");
}

}  // namespace
