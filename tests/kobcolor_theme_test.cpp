// KOBCOLOR's theme options run as a script would: --show of one copy loaded into another
// gives the identical block; a bad theme or assignment writes nothing and says where.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/cli_runner.h"
#include "tests/kobcolor_fixture.h"

using namespace kobcolor_test;

namespace {

const std::string KOBCOLOR = KOBCOLOR_PATH;

cli::RunResult run(const cli::ScratchDir& dir, std::vector<std::string> args, const std::string& input = "") {
  return cli::run(KOBCOLOR, args, input, dir.path());
}

// A copy whose words the menus cannot make (high bytes set, stack-use 2) is shown and
// loaded into a copy with other colours and the block elsewhere: the blocks are then equal.
TEST(KobcolorTheme, ShowOfOneCopyLoadedIntoAnotherGivesTheIdenticalBlock) {
  cli::ScratchDir dir;
  std::string odd = executable(9000, 5000, 2);
  odd = with_word(odd, 14, 0x7F1F);
  odd = with_word(odd, 4, 0x0153);
  dir.write("WORK.EXE", odd);
  const std::string other = executable(12000, 9001, 0);
  dir.write("DEMO.EXE", other);
  cli::RunResult shown = run(dir, {"--show", "WORK.EXE"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  EXPECT_NE(shown.out.find("\n 4 = 15,1  word 7F1F  # DIR file(s): white on blue\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\nstack-use = on  word 0002\n"), std::string::npos) << shown.out;
  EXPECT_EQ(byte_diff(dir.read("WORK.EXE"), odd), "same");  // --show writes nothing
  dir.write("NOTES.THEME", shown.out);

  cli::RunResult loaded = run(dir, {"--load", "NOTES.THEME", "DEMO.EXE"});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.out + loaded.err, "");
  std::string expect = other;
  expect.replace(9001, 32, odd.substr(5000, 32));
  EXPECT_EQ(byte_diff(dir.read("DEMO.EXE"), expect), "same");

  // The same through a pipe, "-" standing for standard input.
  dir.write("DEMO.EXE", other);
  loaded = run(dir, {"--load", "-", "DEMO.EXE"}, shown.out);
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(byte_diff(dir.read("DEMO.EXE"), expect), "same");

  // And from a named pipe, as a shell's <(kobcolor --show ...) gives it.
  dir.write("DEMO.EXE", other);
  ASSERT_EQ(::mkfifo(dir.file("PIPE").c_str(), 0600), 0);
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && timeout 20 sh -c 'cat NOTES.THEME > PIPE' 2>/dev/null &").c_str()), 0);
  loaded = run(dir, {"--load", "PIPE", "DEMO.EXE"});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(byte_diff(dir.read("DEMO.EXE"), expect), "same");
}

TEST(KobcolorTheme, SetChangesSingleElementsAfterTheTheme) {
  cli::ScratchDir dir;
  dir.write("KOB.EXE", executable());
  dir.write("NOTES", "# two changes\n5 = 14,1\nstack-use = on\n");
  cli::RunResult r = run(dir, {"--load", "NOTES", "--set", "5=15,4", "--set", "3 = 0,7 word 0070"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expect = executable();
  expect = with_word(expect, 12, 0x4F);
  expect = with_word(expect, 8, 0x70);
  expect = with_word(expect, 30, 1);
  EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), expect), "same");
}

// A bad line anywhere (the last one here) or a bad assignment: its place and what is wrong
// on standard error, status 1, and the file as it was.
TEST(KobcolorTheme, ABadLineOrAssignmentWritesNothing) {
  struct Case {
    std::string theme;  // "" for none
    std::vector<std::string> sets;
    std::string err;
  };
  const Case cases[] = {
      // The line's own bytes are quoted: control characters shown as '?', a long word cut.
      {"1 = \x1b]0;OWNED\x07,1\n", {}, "kobcolor: NOTES: line 1: foreground ?]0;OWNED?,1 is not a colour 0 to 15\n"},
      {"2 = 1,7 word " + std::string(1 << 19, 'F') + "\n", {},
       "kobcolor: NOTES: line 1: word " + std::string(24, 'F') + "... is not 1 to 4 hex digits\n"},
      {"1 = 7,1\n2 = 1,7\n3 = 11,16\n", {}, "kobcolor: NOTES: line 3: background 16 is not a colour 0 to 15\n"},
      {"5 = 14,1\n\n# fine so far\n5 = 1,1\n", {}, "kobcolor: NOTES: line 4: element 5 given twice\n"},
      {"1 = 7,1\n", {"5=14"}, "kobcolor: --set 5=14: expected a comma between the foreground and the background\n"},
      {"", {"5=14,1", "stack-use=yes"}, "kobcolor: --set stack-use=yes: stack-use yes is not on or off\n"},
      {"", {"# nothing"}, "kobcolor: --set # nothing: expected N=FG,BG or stack-use=on|off\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    std::vector<std::string> args;
    if (!c.theme.empty()) {
      dir.write("NOTES", c.theme);
      args = {"--load", "NOTES"};
    }
    for (const std::string& s : c.sets) {
      args.push_back("--set");
      args.push_back(s);
    }
    cli::RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), executable()), "same");
  }
}

// Found along PATH or in another case, the file written is named on standard error; the
// name as given is not.
TEST(KobcolorTheme, TheFileWrittenIsNamedWhenItIsNotTheNameAsGiven) {
  struct Case {
    const char* where;  // the file's place, from the scratch folder
    std::vector<std::string> file;
    const char* err;  // "@" stands for the scratch folder
  };
  const Case cases[] = {
      {"work/KOB.EXE", {"KOB.EXE"}, ""},
      {"work/KOB.EXE", {}, ""},
      {"work/kob.exe", {}, "kobcolor: using kob.exe\n"},
      {"bin/KOB.EXE", {}, "kobcolor: using @/bin/KOB.EXE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    cli::ScratchDir dir;
    ::mkdir(dir.file("work").c_str(), 0755);
    ::mkdir(dir.file("bin").c_str(), 0755);
    dir.write(c.where, executable());
    std::vector<std::string> args = {"PATH=" + dir.file("bin"), KOBCOLOR, "--set", "1=15,4"};
    args.insert(args.end(), c.file.begin(), c.file.end());
    cli::RunResult r = cli::run("/usr/bin/env", args, "", dir.file("work"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string err = c.err;
    if (size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, dir.path());
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(byte_diff(dir.read(c.where), with_word(executable(), 4, 0x4F)), "same");
  }
}

// The file's own failures end as the full screen's do, on standard error.
TEST(KobcolorTheme, TheFilesFailuresAreFatalStops) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"--show", "NONE.EXE"},
       "\nKOBCOLOR [NONE.EXE]: Cannot find or open file NONE.EXE: No such file or directory -- Aborting. . .\n"},
      {{"--show", "PLAIN.EXE"}, "\nKOBCOLOR [PLAIN.EXE]: Cannot find KOB color matrix -- Aborting. . .\n"},
      {{"--set", "1=1,1", "PLAIN.EXE"}, "\nKOBCOLOR [PLAIN.EXE]: Cannot find KOB color matrix -- Aborting. . .\n"},
      {{"--load", "MISSING", "KOB.EXE"}, "kobcolor: MISSING: cannot read the theme: No such file or directory\n"},
      {{"--show", "--set", "1=1,1"}, "kobcolor: --show goes with neither --load nor --set (kobcolor --help shows the usage)\n"},
      {{"--show", "A", "B"}, "kobcolor: the theme options take one file at most (kobcolor --help shows the usage)\n"},
      {{"--load"}, "kobcolor: --load needs a THEME file (kobcolor --help shows the usage)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    dir.write("PLAIN.EXE", std::string(5000, 'x'));
    cli::RunResult r = run(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), executable()), "same");
  }
}

}  // namespace
