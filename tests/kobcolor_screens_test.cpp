// KOBCOLOR in the terminals people have (tmux): 80 x 24 through a whole session, TERM dumb
// or unset, a locale that is not UTF-8, and a terminal too small for even the notice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/kobcolor_tmux.h"

using namespace kobcolor_test;

namespace {

class KobcolorScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
    dir_.write("KOB.EXE", executable());
  }
  cli::ScratchDir dir_;
};

// Every state of a session at 80 x 24 shows what the user needs: the monitor question
// (also once asked again, when the text has scrolled), the options and prompt, the
// selection menu with its prompt, the colour prompts, and the save.
TEST_F(KobcolorScreens, An80x24SessionShowsEveryStateThroughASave) {
  Tmux t(dir_, program_line(), 80, 24);
  ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
  EXPECT_NE(t.screen().find("What kind of monitor do you have for KOB?"), std::string::npos) << t.screen();
  EXPECT_NE(t.screen().find("║  Installs color choices"), std::string::npos) << t.screen();
  t.keys("7");  // no choice: the list again, the cursor now on the screen's last row
  ASSERT_TRUE(t.wait_for([&](const std::string&) { return t.row(23) == "Enter choice:"; })) << t.last();
  EXPECT_EQ(t.row(22), " 3 = IBM-style monochrome monitor");

  ASSERT_TRUE(t.send_and_wait("1", "KOBCOLOR> Enter option:")) << t.last();
  EXPECT_EQ(t.row(0), "KOB Title Line [date] [time]                                 Colors");
  EXPECT_EQ(t.row(19), " ─────────────────────────────────────KOBCOLOR──────────────────────────────────");
  EXPECT_EQ(t.row(21), " S = Select KOB element (to change colors)│ U = Toggle Stack Use (now OFF)");
  EXPECT_EQ(t.row(23), "KOBCOLOR> Enter option:");

  ASSERT_TRUE(t.send_and_wait("s", "KOBCOLOR> Enter Selection Number:")) << t.last();
  EXPECT_EQ(t.row(14).substr(0, 3), "┌");
  EXPECT_EQ(t.row(21), "│ NOTE: (6) is Rev. Video, used for HexDump display. │ 13 = Telecom Window     │");
  EXPECT_EQ(t.row(23), "KOBCOLOR> Enter Selection Number:");
  ASSERT_TRUE(t.send_and_wait("5 Enter", "KOB Element (5) >Foreground color?")) << t.last();
  EXPECT_EQ(t.row(23), "KOB Element (5) >Foreground color?");
  ASSERT_TRUE(t.send_and_wait("1 4 Enter", "KOB Element (5) >Background color?")) << t.last();
  EXPECT_EQ(t.row(23), "KOB Element (5) >Background color?");
  ASSERT_TRUE(t.send_and_wait("1 Enter", "KOBCOLOR> Enter option:")) << t.last();
  EXPECT_TRUE(t.wait_for([](const std::string& s) {
    return shows_in(s, 25, 3, "Tagged File Line ◄", "93", "44");
  }, true)) << t.last();

  ASSERT_TRUE(t.send_and_wait("x", "EXIT=0")) << t.last();
  EXPECT_NE(t.screen().find("Writing changes to file..."), std::string::npos) << t.screen();
  EXPECT_EQ(byte_diff(dir_.read("KOB.EXE"), with_word(executable(), 12, 0x1E)), "same");
  expect_terminal_restored(t, dir_);
}

// A terminal without cursor control is refused before anything is drawn or read.
TEST_F(KobcolorScreens, TermDumbOrUnsetIsRefused) {
  struct Case {
    const char* env;
    const char* reason;
  };
  const Case cases[] = {
      {"env TERM=dumb", "TERM is dumb: the terminal cannot draw the screen"},
      {"env -u TERM", "TERM is not set: the terminal cannot draw the screen"},
      {"env TERM=", "TERM is not set: the terminal cannot draw the screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, std::string(c.env) + " " + program_line());
    ASSERT_TRUE(t.wait_for_text("EXIT=1")) << t.last();
    const std::string s = t.screen();
    EXPECT_NE(s.find(std::string("KOBCOLOR [KOB.EXE]: ") + c.reason), std::string::npos) << s;
    EXPECT_EQ(s.find("Installs color choices"), std::string::npos) << s;
    expect_file_unchanged(dir);
    expect_terminal_restored(t, dir);
  }
}

// Where the character set is not UTF-8, every frame and glyph is drawn in ASCII.
TEST_F(KobcolorScreens, ALocaleThatIsNotUtf8GetsAsciiFrames) {
  for (const char* env : {"env -u LC_ALL LANG=C", "env LC_ALL=POSIX"}) {
    SCOPED_TRACE(env);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, std::string(env) + " " + program_line());
    ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
    EXPECT_NE(t.screen().find("\n+----------------------------------------------------------------+\n"
                              "|  KOBCOLOR: color installer"),
              std::string::npos)
        << t.screen();
    ASSERT_TRUE(t.send_and_wait("1", "KOBCOLOR> Enter option:")) << t.last();
    EXPECT_EQ(t.row(1), "+-Drive Status | Bytes Free | File Mask | Vol Name-+         0 = COLOR");
    EXPECT_EQ(t.row(3), "| Normal File Display    Tagged File Line <        |         2 = COLOR");
    EXPECT_EQ(t.row(19), " -------------------------------------KOBCOLOR----------------------------------");
    ASSERT_TRUE(t.send_and_wait("s", "Enter Selection Number:")) << t.last();
    EXPECT_EQ(t.row(17), "| 2 = High-lighted file| 6 = Color of window title   |  9 = Other Windows      |");
    const std::string s = t.screen();
    for (unsigned char c : s) EXPECT_LT(c, 0x80) << s;
    ASSERT_TRUE(t.send_and_wait("C-c", "EXIT=1")) << t.last();
    expect_file_unchanged(dir);
  }
}

// Found along PATH, the file is named on the screen before the search; a fatal message
// stands on the screen and, with standard error elsewhere, in that file too.
TEST_F(KobcolorScreens, TheFileUsedAndFatalMessagesAreShown) {
  ::mkdir(dir_.file("bin").c_str(), 0755);
  dir_.write("bin/kob.exe", executable());
  ::mkdir(dir_.file("work").c_str(), 0755);
  {
    Tmux t(dir_, "(cd work && PATH=" + dir_.file("bin") + " " + program_line() + ")");
    ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
    EXPECT_NE(t.screen().find("\nUsing " + dir_.file("bin") + "/kob.exe\n\nSearching for KOB's color matrix..."),
              std::string::npos)
        << t.screen();
    ASSERT_TRUE(t.send_and_wait("1 q", "EXIT=0")) << t.last();
  }
  ::mkdir(dir_.file("work/KOB.EXE").c_str(), 0755);
  Tmux t(dir_, "(cd work && " + program_line() + " 2>../err.txt)");
  ASSERT_TRUE(t.wait_for_text("EXIT=1")) << t.last();
  const std::string message = "KOBCOLOR [KOB.EXE]: Cannot find or open file KOB.EXE: Not a regular file -- Aborting. . .";
  EXPECT_NE(t.screen().find(message.substr(0, 80) + "\n" + message.substr(80)), std::string::npos) << t.screen();
  EXPECT_EQ(dir_.read("err.txt"), "\n" + message + "\n");
  expect_terminal_restored(t, dir_);
}

// The notice fits any width (shorter forms for narrower terminals, the last shortened at a
// word), and keys wait while it shows: an X typed then is carried out only once the
// terminal is large enough again.
TEST_F(KobcolorScreens, TheNoticeFitsAnyWidthAndKeysWaitForTheScreen) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  struct Case {
    int columns;
    const char* shown;
  };
  const Case cases[] = {{60, "KOBCOLOR: Terminal is 60 x 10, needs at least 80 x 24"},
                        {40, "KOBCOLOR needs 80 x 24, not 40 x 10"},
                        {19, "Needs 80 x 24"},
                        {6, "80 x"}};
  for (const Case& c : cases) {
    t.resize(c.columns, 10);
    EXPECT_TRUE(t.wait_for([&](const std::string&) { return t.row(0) == c.shown; })) << t.last();
  }
  t.keys("x");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(t.ended());
  expect_file_unchanged(dir_);
  t.resize(80, 24);
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.last();
  EXPECT_NE(t.screen().find("Writing changes to file..."), std::string::npos) << t.screen();
  EXPECT_EQ(byte_diff(dir_.read("KOB.EXE"), executable()), "same");  // saved unchanged
}

}  // namespace
