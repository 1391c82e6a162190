// KOBCOLOR's keys in a real terminal (tmux): flow control, escape sequences split by a
// pause, mouse and other reports, and Esc with a letter; none of them may act as a command.
#include <gtest/gtest.h>

#include "tests/kobcolor_tmux.h"

using namespace kobcolor_test;

namespace {

class KobcolorKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
    dir_.write("KOB.EXE", executable());
  }
  cli::ScratchDir dir_;
};

// Ctrl-S is no flow control: the drawing goes on and the next key acts.
TEST_F(KobcolorKeys, CtrlSDoesNotFreezeTheScreen) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  t.keys("C-s");
  ASSERT_TRUE(t.send_and_wait("u", "(now ON)")) << t.last();
  ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  expect_terminal_restored(t, dir_);
}

// Reports and strings a terminal sends, and keys pressed with Alt, at the option prompt:
// each holds the letter of a command (q, x, s), none may act. A pause of 100 ms within F2
// (Esc, then O Q) still makes one key.
TEST_F(KobcolorKeys, SequencesAndAltKeysAreNoCommands) {
  Tmux t(dir_, "printf '\\033[?1000h\\033[?1006h'; " + program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  EXPECT_EQ(run_output("env TERM=xterm-256color tmux -L " + t.socket() +
                       " display -p -t 0 '#{mouse_any_flag}#{mouse_sgr_flag}'"),
            "00\n");
  t.keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  t.keys("-l OQ");                                // F2, split by a pause
  t.keys("-H 1b 5b 4d 20 71 78");                 // X10 mouse report: Esc [ M, 3 bytes
  t.keys("-H 1b 5b 3c 30 3b 31 31 3b 35 4d");    // SGR mouse report: Esc [ < 0;11;5 M
  t.keys("-H 1b 5d 30 3b 71 78 73 07");           // OSC: Esc ] 0 ; q x s BEL
  t.keys("-H 1b 50 71 78 1b 5c");                 // DCS: Esc P q x Esc backslash
  t.keys("Escape x");                              // Alt-x
  t.keys("M-q");
  ASSERT_TRUE(t.send_and_wait("u", "(now ON)")) << t.last();
  EXPECT_EQ(t.row(23), "KOBCOLOR> Enter option:");
  EXPECT_FALSE(t.ended());
  expect_file_unchanged(dir_);
  ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

}  // namespace
