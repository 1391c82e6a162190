// KOBCOLOR in a real terminal: tmux runs it at 80 x 25 in a detached session with its own
// socket; keys go in with send-keys, the screen comes out with capture-pane. Each wait
// polls for a screen state and fails only after a generous deadline.
#include <gtest/gtest.h>

#include "tests/kobcolor_tmux.h"

using namespace kobcolor_test;

namespace {

class KobcolorTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
    dir_.write("KOB.EXE", executable());
  }
  cli::ScratchDir dir_;
};

TEST_F(KobcolorTmux, AColourChangeShowsInTheNextDrawingAndXWritesExactlyIt) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
  EXPECT_NE(t.screen().find("What kind of monitor do you have for KOB?"), std::string::npos);
  ASSERT_TRUE(t.send_and_wait("1", "KOBCOLOR> Enter option:")) << t.last();

  struct Placed {
    int row;
    const char* text;
  };
  const Placed texts[] = {
      {0, "KOB Title Line [date] [time]                                 Colors"},
      {1, "┌─Drive Status │ Bytes Free │ File Mask │ Vol Name─┐         0 = COLOR"},
      {3, "│ Normal File Display    Tagged File Line ◄        │         2 = COLOR"},
      {5, "│ <DIR> File Display                               │         4 = COLOR"},
      {6, "┌Hex Dump Window─────────┌Other Windows──┐─────────┐         5 = COLOR"},
      {12, "KOB Cmd Prompt >                                            11 = COLOR"},
      {14, "┌Edit/View Window─────────┐    ┌─Comm Window───────┐        13 = COLOR"},
      {19, " ─────────────────────────────────────KOBCOLOR──────────────────────────────────"},
      {21, " S = Select KOB element (to change colors)│ U = Toggle Stack Use (now OFF)"},
      {23, "KOBCOLOR> Enter option:"},
  };
  for (const Placed& p : texts) EXPECT_EQ(t.row(p.row), p.text) << p.row;
  // Element 5 as the file holds it: light green on blue.
  EXPECT_TRUE(shows_in(t.screen(true), 25, 3, "Tagged File Line ◄", "92", "44"));
  EXPECT_TRUE(shows_in(t.screen(true), 2, 3, "Normal File Display", "37", "44"));

  ASSERT_TRUE(t.send_and_wait("S", "KOBCOLOR> Enter Selection Number:")) << t.last();
  EXPECT_EQ(t.row(15), "│── Main KOB Display ──┤            KOB Element Selection Menu                 │");
  EXPECT_EQ(t.row(14).substr(0, 3), "┌");
  ASSERT_TRUE(t.send_and_wait("5 Enter", "KOB Element (5) >Foreground color?")) << t.last();
  EXPECT_EQ(t.row(14), "┌Edit/View Window─────────┐    ┌─Comm Window───────┐        13 = COLOR");
  ASSERT_TRUE(t.send_and_wait("1 4 Enter", "KOB Element (5) >Background color?")) << t.last();
  t.keys("1 Enter");
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return shows_in(s, 25, 3, "Tagged File Line ◄", "93", "44");
  }, true)) << t.last();
  EXPECT_TRUE(shows_in(t.screen(true), 2, 3, "Normal File Display", "37", "44"));
  EXPECT_EQ(t.row(23), "KOBCOLOR> Enter option:");

  ASSERT_TRUE(t.send_and_wait("x", "EXIT=0")) << t.last();
  EXPECT_NE(t.screen().find("Writing changes to file..."), std::string::npos);
  EXPECT_EQ(byte_diff(dir_.read("KOB.EXE"), with_word(executable(), 12, 0x1E)), "same");
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, QChangesNothingAndLeavesTheDrawing) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt("3")) << t.last();
  ASSERT_TRUE(t.send_and_wait("u", "(now ON)")) << t.last();
  ASSERT_TRUE(t.send_and_wait("s", "Enter Selection Number:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("2 Enter 1 Space 2 Enter", "KOBCOLOR> Enter option:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  // The drawing stays; the shell's next lines follow the last prompt.
  std::string s = t.screen();
  EXPECT_NE(s.find("\nKOBCOLOR> Enter option:\nEXIT=0\n"), std::string::npos) << s;
  EXPECT_NE(s.find("│ <DIR> File Display"), std::string::npos) << s;
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, CtrlCAtAPromptEndsWithoutWritingAndRestoresTheTerminal) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  ASSERT_TRUE(t.send_and_wait("S", "Enter Selection Number:")) << t.last();
  t.keys("1 Enter 1 4");  // half an answer typed, then Ctrl-C
  ASSERT_TRUE(t.wait_for_text("Foreground color? 14")) << t.last();
  ASSERT_TRUE(t.send_and_wait("C-c", "EXIT=1")) << t.last();
  EXPECT_NE(t.screen().find("KOBCOLOR [KOB.EXE]: Interrupted -- Aborting. . ."), std::string::npos);
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, SigtermSighupAndSigquitEndWithoutWriting) {
  struct Case {
    const char* sig;
    const char* reason;
  };
  const Case cases[] = {{"TERM", "Terminated"}, {"HUP", "Terminal hung up"}, {"QUIT", "Quit"}};
  for (const Case& c : cases) {
    const std::string sig = c.sig;
    SCOPED_TRACE(sig);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, program_line_with_pid());
    ASSERT_TRUE(t.to_option_prompt()) << t.last();
    send_signal(dir, sig);
    ASSERT_TRUE(t.wait_for_text("EXIT=1")) << t.last();
    EXPECT_NE(t.screen().find(std::string("KOBCOLOR [KOB.EXE]: ") + c.reason + " -- Aborting"),
              std::string::npos)
        << t.screen();
    expect_file_unchanged(dir);
    expect_terminal_restored(t, dir);
  }
}

// A terminal that no longer shows the drawing (another program wrote on it, it was resized,
// the program was stopped and continued) gets the whole screen again.
TEST_F(KobcolorTmux, TheWholeScreenIsSentAgainAfterCResizingAndCtrlZ) {
  Tmux t(dir_, "PS1='$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(t.wait_for_text("$")) << t.last();  // the prompt "$ ", its blank trimmed
  t.keys(shell_quote(program_line()) + " Enter");
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  const std::string title = "KOB Title Line [date] [time]                                 Colors";
  const std::string file_row = "│ <DIR> File Display                               │         4 = COLOR";
  auto drawn = [&](const std::string& s) {
    return s.find(title) == 0 && s.find(file_row) != std::string::npos &&
           s.find("KOBCOLOR> Enter option:") != std::string::npos;
  };
  const std::string wipe = "\x1b[H\x1b[2Jscribbled";

  t.scribble(wipe);
  ASSERT_TRUE(t.wait_for_text("scribbled")) << t.last();
  t.keys("c");
  EXPECT_TRUE(t.wait_for(drawn)) << t.last();

  t.scribble(wipe);
  ASSERT_TRUE(t.wait_for_text("scribbled")) << t.last();
  t.resize(90, 25);
  t.resize(80, 25);
  EXPECT_TRUE(t.wait_for(drawn)) << t.last();

  ASSERT_TRUE(t.send_and_wait("C-z", "Stopped")) << t.last();
  t.keys("'stty -g > stty.stopped' Enter");
  ASSERT_TRUE(t.wait_for([&](const std::string&) { return !dir_.read("stty.stopped").empty(); }));
  EXPECT_EQ(dir_.read("stty.stopped"), dir_.read("stty.before"));  // echo and editing are back
  t.keys("'clear; fg' Enter");
  EXPECT_TRUE(t.wait_for(drawn)) << t.last();
  t.keys("s");  // keys reach the program one at a time again
  EXPECT_TRUE(t.wait_for_text("KOBCOLOR> Enter Selection Number:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("C-c", "Interrupted -- Aborting")) << t.last();
  ASSERT_TRUE(t.send_and_wait("'exit' Enter", "EXIT=")) << t.last();
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, ATerminalSmallerThan80x24EndsBeforeDrawing) {
  Tmux t(dir_, program_line(), 70, 20);
  ASSERT_TRUE(t.wait_for_text("EXIT=1")) << t.last();
  std::string s = t.screen();
  EXPECT_NE(s.find("\nKOBCOLOR [KOB.EXE]: Terminal is 70 x 20, needs at least 80 x 24 -- Abo\nrting. . ."),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("Installs color choices"), std::string::npos);
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, A24BitTerminalGetsTheVgaPaletteAndMode2Greys) {
  struct Case {
    const char* colorterm;
    const char* monitor_key;
    const char* fg;
    const char* bg;
  };
  // Element 1 (17h): light grey on blue, or on the grey of blue in mode 2.
  const Case cases[] = {
      {"truecolor", "1", "38;2;170;170;170", "48;2;0;0;170"},
      {"24bit", "2", "38;2;170;170;170", "48;2;19;19;19"},
      {"TrueColor", "1", "38;2;170;170;170", "48;2;0;0;170"},  // the case does not count
      {"24BIT", "1", "38;2;170;170;170", "48;2;0;0;170"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorterm);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, program_line(), 80, 25, c.colorterm);
    ASSERT_TRUE(t.to_option_prompt(c.monitor_key)) << t.last();
    EXPECT_TRUE(t.wait_for([&](const std::string& s) {
      return shows_in(s, 2, 3, "Normal File Display", c.fg, c.bg);
    }, true)) << t.last();
    ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  }
}

TEST_F(KobcolorTmux, BackspaceEditsTheNumberBeingTyped) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("1 S", "Enter Selection Number:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("9 BSpace 1 0 Enter", "KOB Element (10) >Foreground color?")) << t.last();
  ASSERT_TRUE(t.send_and_wait("1 5 Enter 4 Enter X", "EXIT=0")) << t.last();
  EXPECT_EQ(byte_diff(dir_.read("KOB.EXE"), with_word(executable(), 22, 0x4F)), "same");
}

// A search made slow: strace holds each read for a tenth of a second, so the 16 MiB file
// would take minutes. Ctrl-C or a signal from outside ends it between two chunks.
TEST_F(KobcolorTmux, CtrlCAndSignalsEndALongSearchWithTheTerminalRestored) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* signal;  // sent with kill, or nullptr for Ctrl-C typed
    const char* reason;
  };
  const Case cases[] = {{nullptr, "Interrupted"}, {"TERM", "Terminated"}, {"HUP", "Terminal hung up"}};
  const std::string big(16 << 20, '\x78');  // the marker's first byte everywhere, no marker
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    cli::ScratchDir dir;
    dir.write("BIG.EXE", big);
    Tmux t(dir, "strace -f -o /dev/null -e trace=read -e inject=read:delay_exit=100000 " +
                    program_line_with_pid("BIG.EXE"));
    ASSERT_TRUE(t.wait_for_text("16384 bytes read so far")) << t.last();
    ASSERT_TRUE(catches_signals(dir));
    if (c.signal) {
      send_signal(dir, c.signal);
    } else {
      t.keys("C-c");
    }
    ASSERT_TRUE(t.wait_for_text("EXIT=1")) << t.last();
    std::string s = t.screen();
    EXPECT_NE(s.find("\n 16384 bytes read so far ...\n"), std::string::npos) << s;  // blanks trimmed
    EXPECT_NE(s.find(std::string("KOBCOLOR [BIG.EXE]: ") + c.reason + " -- Aborting. . ."), std::string::npos) << s;
    EXPECT_EQ(s.find("16777216 bytes read"), std::string::npos) << s;  // ended before the end
    EXPECT_EQ(s.find("Cannot find"), std::string::npos) << s;
    EXPECT_TRUE(dir.read("BIG.EXE") == big);
    expect_terminal_restored(t, dir);
  }
}

// X after the file at the name was replaced (copied and moved over it), rewritten with its
// block elsewhere, or changed within the block in place: nothing is written, status 1.
TEST_F(KobcolorTmux, XRefusesAFileChangedSinceTheSearch) {
  struct Case {
    const char* name;
    const char* shell;  // what happens to KOB.EXE meanwhile
    std::string now;    // its bytes after that
  };
  const std::string moved = executable(9000, 6000);
  const Case cases[] = {
      {"replaced by rename", "cp KOB.EXE KOB.NEW && mv KOB.NEW KOB.EXE", executable()},
      {"block moved in place", "cat MOVED > KOB.EXE", moved},
      // Another installer's change to element 2 (offset 6), written in place: the same
      // file, the marker where it was; only the block's bytes tell.
      {"element rewritten in place", "printf '\\377' | dd of=KOB.EXE bs=1 seek=5006 conv=notrunc 2>/dev/null",
       with_word(executable(), 6, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    dir.write("MOVED", moved);
    Tmux t(dir, program_line());
    ASSERT_TRUE(t.to_option_prompt()) << t.last();
    ASSERT_TRUE(t.send_and_wait("S 5 Enter 1 4 Enter 1 Enter", "(now OFF)")) << t.last();
    ASSERT_TRUE(t.wait_for_text("KOBCOLOR> Enter option:")) << t.last();
    ASSERT_EQ(std::system(("cd " + dir.path() + " && " + c.shell).c_str()), 0);
    ASSERT_TRUE(t.send_and_wait("x", "EXIT=1")) << t.last();
    std::string s = t.screen();
    EXPECT_NE(s.find("KOBCOLOR [KOB.EXE]: KOB file changed since the search, nothing written -- Abo"),
              std::string::npos) << s;
    EXPECT_EQ(s.find("Writing changes"), std::string::npos) << s;
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), c.now), "same");
    expect_terminal_restored(t, dir);
  }
}

// Ctrl-D at a key prompt or on an empty line is the end of input.
TEST_F(KobcolorTmux, CtrlDEndsLikeTheEndOfInput) {
  struct Case {
    const char* keys;  // before Ctrl-D
    const char* prompt;
  };
  const Case cases[] = {
      {"", "Enter choice:"},
      {"1", "KOBCOLOR> Enter option:"},
      {"1 S", "KOBCOLOR> Enter Selection Number:"},
      {"1 S 5 Enter", "KOB Element (5) >Foreground color?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, program_line());
    ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
    if (*c.keys) t.keys(c.keys);
    ASSERT_TRUE(t.wait_for_text(c.prompt)) << t.last();
    ASSERT_TRUE(t.send_and_wait("C-d", "EXIT=1")) << t.last();
    EXPECT_NE(t.screen().find("KOBCOLOR [KOB.EXE]: End of input -- Aborting. . ."), std::string::npos)
        << t.screen();
    expect_file_unchanged(dir);
    expect_terminal_restored(t, dir);
  }
}

// Keys that come with or as escape sequences: Esc with a key behind it (Alt and the key)
// and whole sequences (known or not) type nothing, Ctrl-D on a line with text is no end,
// and keys beyond the prompt's field are dropped.
TEST_F(KobcolorTmux, EscapeSequencesAndKeysBeyondTheFieldTypeNothing) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  t.keys("Escape s");
  ASSERT_TRUE(t.send_and_wait("s", "KOBCOLOR> Enter Selection Number:")) << t.last();
  t.keys("Escape 1");
  t.keys("F5 Up F1");
  t.keys("-H 1b 5b 3f 31 3b 32 7a");  // an unknown CSI sequence: Esc [ ? 1 ; 2 z
  t.keys("1 3 C-d");
  ASSERT_TRUE(t.wait_for_text("KOBCOLOR> Enter Selection Number: 13")) << t.last();
  EXPECT_EQ(t.row(23), "KOBCOLOR> Enter Selection Number: 13");
  ASSERT_TRUE(t.send_and_wait("Enter", "KOB Element (13) >Foreground color?")) << t.last();
  // Typed beyond the field (43 characters behind this prompt), a key rings and is dropped.
  const std::string field = "KOB Element (13) >Foreground color? " + std::string(43, '7');
  t.keys("-l " + std::string(45, '7'));
  ASSERT_TRUE(t.wait_for_text(field)) << t.last();
  EXPECT_EQ(t.row(23), field);
  ASSERT_TRUE(t.send_and_wait("Enter 2 Enter x", "EXIT=0")) << t.last();
  // 43 sevens in 16 bits: 1C71h; background 2.
  EXPECT_EQ(byte_diff(dir_.read("KOB.EXE"), with_word(executable(), 28, 0x1C91)), "same");
  expect_terminal_restored(t, dir_);
}

// kill -9 leaves no chance to restore anything; still the shell's next long line wraps.
TEST_F(KobcolorTmux, AfterKill9LongLinesStillWrap) {
  Tmux t(dir_, program_line_with_pid() + "; status=$?; printf 'W%.0s' $(seq 100); echo; (exit $status)");
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  ASSERT_TRUE(t.send_and_wait("S", "KOBCOLOR> Enter Selection Number:")) << t.last();
  send_signal(dir_, "KILL");
  ASSERT_TRUE(t.wait_for_text("EXIT=137")) << t.last();
  EXPECT_EQ(t.flags(), "cursor 1 wrap 1");
  std::string s = t.screen();
  EXPECT_NE(s.find("\n" + std::string(80, 'W') + "\n" + std::string(20, 'W') + "\n"), std::string::npos) << s;
  expect_file_unchanged(dir_);
}

// Shrunk below 80 x 24 mid-session: a notice instead of a clipped screen, and the whole
// screen again once the terminal is large enough; a key typed meanwhile acts then.
TEST_F(KobcolorTmux, ATerminalShrunkMidSessionShowsANoticeUntilItGrows) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  t.resize(70, 20);
  ASSERT_TRUE(t.wait_for_text("KOBCOLOR: Terminal is 70 x 20, needs at least 80 x 24")) << t.last();
  EXPECT_EQ(t.row(0), "KOBCOLOR: Terminal is 70 x 20, needs at least 80 x 24");
  EXPECT_EQ(t.screen().find("KOB Title Line"), std::string::npos) << t.screen();
  t.keys("u");
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for_text("(now ON)")) << t.last();
  EXPECT_EQ(t.row(0), "KOB Title Line [date] [time]                                 Colors");
  EXPECT_EQ(t.row(23), "KOBCOLOR> Enter option:");
  EXPECT_EQ(t.screen().find("needs at least"), std::string::npos) << t.screen();
  ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

// The program's last words show below the notice when it ends while the terminal is too
// small for the screen (keys wait for the screen meanwhile; a signal does not).
TEST_F(KobcolorTmux, TheLastWordsShowInATerminalTooSmallForTheScreen) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  ASSERT_TRUE(t.send_and_wait("u", "(now ON)")) << t.last();
  t.resize(70, 20);
  ASSERT_TRUE(t.wait_for_text("KOBCOLOR: Terminal is 70 x 20, needs at least 80 x 24")) << t.last();
  ASSERT_TRUE(t.send_and_wait("C-c", "EXIT=1")) << t.last();
  const std::string s = t.screen();
  EXPECT_NE(s.find("\nKOBCOLOR [KOB.EXE]: Interrupted -- Aborting. . .\n"), std::string::npos) << s;
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

}  // namespace
