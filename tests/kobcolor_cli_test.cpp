// KOBCOLOR with piped input: messages, exit statuses and the file's bytes on every way out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/cli_runner.h"
#include "tests/kobcolor_fixture.h"

using namespace kobcolor_test;

namespace {

const std::string KOBCOLOR = KOBCOLOR_PATH;

cli::RunResult run(const cli::ScratchDir& dir, const std::string& input,
                   std::vector<std::string> args = {"KOB.EXE"}) {
  return cli::run(KOBCOLOR, args, input, dir.path());
}

// Sets PATH for one test and puts the test process's own back at the end, so that later
// tests in this process still find their tools.
class PathSetting {
 public:
  explicit PathSetting(const std::string& value) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathSetting() {
    if (had_) {
      ::setenv("PATH", old_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(KobcolorCli, AMissingFileAbortsNamingTheTargetAsGiven) {
  cli::ScratchDir dir;
  PathSetting path(dir.path());  // nothing along PATH either
  cli::RunResult r = run(dir, "", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nKOBCOLOR [KOB.EXE]: Cannot find or open file KOB.EXE: No such file or directory"
                   " -- Aborting. . .\n");
  EXPECT_NE(r.out.find("║  Installs color choices for KOB versions 0.86 or higher.       ║"), std::string::npos);
  EXPECT_EQ(r.out.find("Aborting"), std::string::npos) << r.out;
  r = run(dir, "", {"shell.exe", "ignored"});
  EXPECT_EQ(r.err, "\nKOBCOLOR [shell.exe]: Cannot find or open file shell.exe: No such file or directory"
                   " -- Aborting. . .\n");
}

TEST(KobcolorCli, AFileWithoutTheMarkerIsReadToTheEnd) {
  cli::ScratchDir dir;
  const std::string cases[] = {
      std::string(20000, '\x78'),
      executable().substr(0, MATRIX_AT + 31),  // the block is cut short
  };
  for (const std::string& bytes : cases) {
    dir.write("KOB.EXE", bytes);
    cli::RunResult r = run(dir, "1\nX\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nKOBCOLOR [KOB.EXE]: Cannot find KOB color matrix -- Aborting. . .\n");
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), bytes), "same");
  }
  dir.write("KOB.EXE", std::string(20000, '\x78'));
  cli::RunResult r = run(dir, "");
  EXPECT_TRUE(ends_with(r.out, "\n\nSearching for KOB's color matrix...\n 16384 bytes read so far ... "
                                "\n 20000 bytes read so far ... "))
      << r.out;
}

TEST(KobcolorCli, AReadOnlyFileCannotBeOpened) {
  // Root opens read-only files for writing: the installer runs as another user then.
  std::string why;
  const int uid = cli::unprivileged_uid(KOBCOLOR, &why);
  if (uid == -2) GTEST_SKIP() << why;
  cli::ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  dir.write("KOB.EXE", executable());
  ::chmod(dir.file("KOB.EXE").c_str(), 0444);
  cli::RunResult r = cli::run(KOBCOLOR, {"KOB.EXE"}, "1\nX\n", dir.path(), uid);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nKOBCOLOR [KOB.EXE]: Cannot find or open file KOB.EXE: Permission denied"
                   " -- Aborting. . .\n");
  EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), executable()), "same");
}

TEST(KobcolorCli, SelectingAnElementAndSavingWritesExactlyItsWord) {
  struct Case {
    const char* input;
    std::string expect;
  };
  const std::string original = executable();
  const Case cases[] = {
      {"1\nS\n5\n14\n1\nX\n", with_word(original, 12, 0x1E)},
      {"3\ns\n5\n14 1\nx\n", with_word(original, 12, 0x1E)},    // both answers on one line
      {"1\nS\n4\n-1\n0\nX\n", with_word(original, 14, 0xFFFF)},  // element 4 lives at 14
      {"1\nS\n6\n3\n17\nX\n", with_word(original, 10, 0x13)},
      {"1\nS\n0\n14\n13\n2\n0\nX\n", with_word(original, 28, 0x02)},  // bells, then 13
      {"1\nu\nU\nu\nX\n", with_word(original, 30, 1)},
      {"1\nX\n", original},
      {"1\nS\n9\n\n\nX\n", original},  // first answers without a number keep the colours
      {"1\nS\n2\n12x\nS\n3\n1\n\nX\n", with_word(with_word(original, 6, 0x7C), 8, 0x71)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", original);
    cli::RunResult r = run(dir, c.input);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ends_with(r.out, "\nWriting changes to file...")) << r.out;
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), c.expect), "same");
  }
}

TEST(KobcolorCli, TheSelectionPromptRingsTheBellForEachNumberOutsideTheMenu) {
  cli::ScratchDir dir;
  dir.write("KOB.EXE", executable());
  cli::RunResult r = run(dir, "1\nS\n0\n14\nnone\n13\n1\n1\nQ\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\a\a\a");
}

// The selection prompt's field ends at the screen's last column but one (45 characters):
// the rest of a longer piped line is dropped with a bell, not read as the next answer.
TEST(KobcolorCli, APipedLineLongerThanThePromptsFieldIsCutWithABell) {
  cli::ScratchDir dir;
  dir.write("KOB.EXE", executable());
  const std::string long_line = "13" + std::string(43, ' ') + "7 7";
  cli::RunResult r = run(dir, "1\nS\n" + long_line + "\n14\n1\nX\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "\a");
  EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), with_word(executable(), 28, 0x1E)), "same");
  // A line as long as the field is whole: its last number is the foreground.
  dir.write("KOB.EXE", executable());
  r = run(dir, "1\nS\n13" + std::string(42, ' ') + "7\n14\nX\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), with_word(executable(), 28, 0xE7)), "same");
}

TEST(KobcolorCli, QuittingAndEveryEndOfInputLeaveTheFileAsItWas) {
  const std::string original = executable(40000, 16382, 2);
  struct Case {
    const char* input;
    int status;
    const char* tail;
  };
  const Case cases[] = {
      {"1\nS\n5\n14\n1\nu\nQ\n", 0, "\n 16384 bytes read so far ... \n\nWhat"},
      {"1\nS\n5\n14\n1\nq\n", 0, nullptr},
      {"", 1, "\nKOBCOLOR [KOB.EXE]: End of input -- Aborting. . ."},
      {"7\n8\n", 1, "\nKOBCOLOR [KOB.EXE]: End of input -- Aborting. . ."},
      {"1\n", 1, "\nKOBCOLOR [KOB.EXE]: End of input -- Aborting. . ."},
      {"1\nS\n", 1, "\nKOBCOLOR [KOB.EXE]: End of input -- Aborting. . ."},
      {"1\nS\n5\n", 1, "\nKOBCOLOR [KOB.EXE]: End of input -- Aborting. . ."},
      {"1\nS\n5\n14\n", 1, "\nKOBCOLOR [KOB.EXE]: End of input -- Aborting. . ."},
      {"1\nS\n5\n14\n1\nU\n", 1, "\nKOBCOLOR [KOB.EXE]: End of input -- Aborting. . ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", original);
    cli::RunResult r = run(dir, c.input);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 1) {
      EXPECT_EQ(r.err, std::string(c.tail) + "\n");
    } else if (c.tail) {
      EXPECT_NE(r.out.find(c.tail), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("Writing changes"), std::string::npos);
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), original), "same");
  }
}

TEST(KobcolorCli, TheFileIsFoundAlongPath) {
  cli::ScratchDir dir;
  ::mkdir(dir.file("one").c_str(), 0755);
  ::mkdir(dir.file("two").c_str(), 0755);
  ::mkdir(dir.file("work").c_str(), 0755);
  dir.write("two/KOB.EXE", executable());
  PathSetting path(dir.file("one") + ":" + dir.file("two") + "/");
  cli::RunResult r = cli::run(KOBCOLOR, {}, "1\nS\n1\n15\n4\nX\n", dir.file("work"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(byte_diff(dir.read("two/KOB.EXE"), with_word(executable(), 4, 0x4F)), "same");
}

// With standard output closed, the target opened next would take descriptor 1 and the
// screen's text would be written into it: the program opens /dev/null there first.
TEST(KobcolorCli, ClosedStandardOutputLeavesTheTargetAlone) {
  cli::ScratchDir dir;
  dir.write("KOB.EXE", executable());
  cli::RunResult r = cli::run("/bin/sh", {"-c", "exec \"$0\" KOB.EXE >&-", KOBCOLOR}, "q\n",
                              dir.path());
  EXPECT_EQ(r.status, 1) << r.err;  // the end of input after q at the monitor question
  EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), executable()), "same");
}

}  // namespace
