// KOBCOLOR where only some of its streams are the terminal (tmux): the keys come from the
// terminal, so the screen must be drawn there too.
#include <gtest/gtest.h>

#include "tests/kobcolor_tmux.h"

using namespace kobcolor_test;

namespace {

class KobcolorTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
    dir_.write("KOB.EXE", executable());
  }
  cli::ScratchDir dir_;
};

// Standard output sent to a file while the keys are typed on the terminal: the questions
// and the screen stand on the terminal (never unseen in the file), through a save, and a
// fatal message on standard error as well.
TEST_F(KobcolorTerminal, OutputToAFileStillDrawsOnTheTerminal) {
  Tmux t(dir_, program_line() + " > out.txt");
  ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
  EXPECT_NE(t.screen().find("What kind of monitor do you have for KOB?"), std::string::npos) << t.screen();
  ASSERT_TRUE(t.send_and_wait("1", "KOBCOLOR> Enter option:")) << t.last();
  EXPECT_EQ(t.row(21), " S = Select KOB element (to change colors)│ U = Toggle Stack Use (now OFF)");
  ASSERT_TRUE(t.send_and_wait("s", "KOBCOLOR> Enter Selection Number:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("5 Enter 1 4 Space 1 Enter", "KOBCOLOR> Enter option:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("x", "EXIT=0")) << t.last();
  EXPECT_NE(t.screen().find("Writing changes to file..."), std::string::npos) << t.screen();
  EXPECT_EQ(byte_diff(dir_.read("KOB.EXE"), with_word(executable(), 12, 0x1E)), "same");
  EXPECT_EQ(dir_.read("out.txt"), "");
  expect_terminal_restored(t, dir_);

  cli::ScratchDir other;
  Tmux missing(other, std::string(shell_quote(KOBCOLOR_PATH)) + " NONE.EXE > out.txt 2> err.txt");
  ASSERT_TRUE(missing.wait_for_text("EXIT=1")) << missing.last();
  const std::string message = "KOBCOLOR [NONE.EXE]: Cannot find or open file NONE.EXE: No such file or directory";
  EXPECT_NE(missing.screen().find(message.substr(0, 80)), std::string::npos) << missing.screen();
  EXPECT_EQ(other.read("err.txt"), "\n" + message + " -- Aborting. . .\n");
  EXPECT_EQ(other.read("out.txt"), "");
}

// A locale that the system does not have is taken at its name's word: UTF-8 frames where
// it names UTF-8 (the terminal shows them), ASCII where it names another character set.
TEST_F(KobcolorTerminal, ALocaleTheSystemLacksIsTakenByItsName) {
  struct Case {
    const char* env;
    const char* top;  // the banner's first line
  };
  const Case cases[] = {
      {"env -u LC_ALL LANG=xx_XX.UTF-8", "╓────────────────────────────────────────────────────────────────╖"},
      {"env -u LC_ALL LANG=C LC_CTYPE=UTF-8", "╓────────────────────────────────────────────────────────────────╖"},
      {"env -u LC_ALL LANG=xx_XX.ISO-8859-1", "+----------------------------------------------------------------+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, std::string(c.env) + " " + program_line());
    ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
    EXPECT_EQ(t.row(1), c.top) << t.screen();
    ASSERT_TRUE(t.send_and_wait("C-c", "EXIT=1")) << t.last();
  }
}

// Stopped from outside (SIGSTOP, as a debugger or a job control of its own would) while
// the shell set the terminal's modes back and wrote on it: once continued, the keys are
// read raw again and the whole screen is drawn again.
TEST_F(KobcolorTerminal, StoppedFromOutsideItTakesTheTerminalBackWhenContinued) {
  Tmux t(dir_, program_line_with_pid());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  send_signal(dir_, "STOP");
  std::string tty = run_output("env TERM=xterm-256color tmux -L " + t.socket() + " display -p -t 0 '#{pane_tty}'");
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  ASSERT_EQ(std::system(("stty -F " + tty + " sane").c_str()), 0);
  t.scribble("\x1b[H\x1b[2J$ ");
  send_signal(dir_, "CONT");
  ASSERT_TRUE(t.wait_for([&](const std::string&) {
    return t.row(0) == "KOB Title Line [date] [time]                                 Colors";
  })) << t.last();
  ASSERT_TRUE(t.send_and_wait("u", "(now ON)")) << t.last();  // one key, no Enter
  ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

// A terminal of one row still shows the notice (a line end after it would scroll it
// away), and the screen comes back whole when the terminal grows.
TEST_F(KobcolorTerminal, TheNoticeShowsOnATerminalOfOneRow) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  struct Case {
    int columns;
    const char* shown;
  };
  for (const Case& c : {Case{40, "KOBCOLOR needs 80 x 24, not 40 x 1"}, Case{1, "8"}}) {
    t.resize(c.columns, 1);
    EXPECT_TRUE(t.wait_for([&](const std::string&) { return t.row(0) == c.shown; })) << c.columns << t.last();
  }
  t.resize(80, 24);
  ASSERT_TRUE(t.wait_for([&](const std::string&) { return t.row(23) == "KOBCOLOR> Enter option:"; })) << t.last();
  ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  expect_terminal_restored(t, dir_);
}

}  // namespace
