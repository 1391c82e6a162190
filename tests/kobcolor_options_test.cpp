// The colour installer's options, read before it takes the console: --help, -h and
// --version end at once with status 0, touching no file and drawing nothing; an unknown
// "--" option ends with one line on standard error and status 1; "--" ends the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli_runner.h"

namespace {

const std::string KOBCOLOR = KOBCOLOR_PATH;

TEST(KobcolorOptions, HelpPrintsTheUsageAndSearchesNothing) {
  for (const char* form : {"--help", "-h"}) {
    cli::ScratchDir dir;
    cli::RunResult r = cli::run(KOBCOLOR, {form}, "1\nq\n", dir.path());
    EXPECT_EQ(r.status, 0) << form;
    EXPECT_EQ(r.err, "") << form;
    EXPECT_EQ(r.out.rfind("Usage: kobcolor [KOB_FILE]\n", 0), 0u) << form << r.out;
    for (const char* key : {"\n  S ", "\n  U ", "\n  C ", "\n  X ", "\n  Q ", "80 x 24",
                            "Exit status:\n  0 ", "\n  1  a fatal stop"})
      EXPECT_NE(r.out.find(key), std::string::npos) << form << ": " << key;
    EXPECT_EQ(r.out.find("Searching"), std::string::npos) << form;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << form;
  }
}

TEST(KobcolorOptions, VersionIsOneLine) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBCOLOR, {"--version"}, "", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kobcolor 1.21\n");
  EXPECT_EQ(r.err, "");
}

TEST(KobcolorOptions, UnknownOptionEndsWithAHintAndStatus1) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBCOLOR, {"--colour"}, "1\nq\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kobcolor: unknown option --colour (kobcolor --help shows the usage)\n");
}

// After "--" the argument is the file's name, looked for as usual.
TEST(KobcolorOptions, DoubleDashEndsTheOptions) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBCOLOR, {"--", "--colour"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nKOBCOLOR [--colour]: Cannot find or open file --colour: No such file or directory"
                   " -- Aborting. . .\n");
}

}  // namespace
