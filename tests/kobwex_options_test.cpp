// The archiver's options, read before the command loop: --help, -h and --version end
// at once with status 0 and ask nothing; an unknown "--" option ends with one line on
// standard error and status 1; "--" ends the options.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli_runner.h"

namespace {

const std::string KOBWEX = KOBWEX_PATH;

struct HelpCase {
  const char* label;
  std::vector<std::string> args;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.label; }

class KobwexHelp : public ::testing::TestWithParam<HelpCase> {};

// The usage names every command and the limits; nothing is asked, no file is made,
// and the help wins wherever it stands among the arguments.
TEST_P(KobwexHelp, PrintsTheUsageAndAsksNothing) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBWEX, GetParam().args, "q\n", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("Usage: kobwex [COMMAND [ARCHIVE [FILE...]]]\n", 0), 0u) << r.out;
  for (const char* command : {"A ", "D ", "L ", "N ", "Q ", "T ", "U ", "X ", "Z ", "? "})
    EXPECT_NE(r.out.find(std::string("\n  ") + command), std::string::npos) << command;
  for (const char* limit : {"at most 12\n  characters", "a name with a blank is cut",
                            "Exit status:\n  0 ", "\n  1  a command reported a failure"})
    EXPECT_NE(r.out.find(limit), std::string::npos) << limit;
  EXPECT_EQ(r.out.find("Enter"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, KobwexHelp,
    ::testing::Values(HelpCase{"long", {"--help"}}, HelpCase{"short", {"-h"}},
                      HelpCase{"after_a_command", {"l", "work", "--help"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(KobwexOptions, VersionIsOneLine) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBWEX, {"--version"}, "q\n", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kobwex 1.0\n");
  EXPECT_EQ(r.err, "");
}

// An unknown option ends before anything is asked or written; control characters in it
// never reach the terminal.
TEST(KobwexOptions, UnknownOptionEndsWithAHintAndStatus1) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBWEX, {"l", "work", "--frob\x1b[8m"}, "q\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kobwex: unknown option --frob?[8m (kobwex --help shows the usage)\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// After "--" an argument beginning with "--" is a name like any other, upper-cased.
TEST(KobwexOptions, DoubleDashEndsTheOptions) {
  cli::ScratchDir dir;
  dir.write("--notes.txt", "a file whose name looks like an option\n");
  cli::RunResult r = cli::run(KOBWEX, {"z", "work", "--", "--notes.txt"}, "", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Creating new archive: WORK.WEX\n"
            "Adding new file: --NOTES.TXT   analyzing, storing, done.\n");
  EXPECT_TRUE(dir.exists("WORK.WEX"));
}

// Before the command a dash begins an option: one the program does not know
// is refused with one line on standard error, nothing asked, nothing done.
TEST(KobwexOptions, UnknownSingleDashOptionIsRefused) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBWEX, {"-x", "work"}, "q\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kobwex: unknown option -x (kobwex --help shows the usage)\n");
}

}  // namespace
