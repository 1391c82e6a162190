// The manual pages of both programs: groff renders them without a warning, and each has
// the sections a reader looks for.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/cli_runner.h"

namespace {

const std::string SOURCE = SOURCE_DIR;

class ManPage : public ::testing::TestWithParam<const char*> {};

TEST_P(ManPage, RendersWithoutWarnings) {
  const std::string page = SOURCE + "/man/" + GetParam();
  cli::ScratchDir dir;
  // -z drops the formatted page and -ww turns on every warning; warnings go to stderr and need not
  // change the exit status, so both are checked below.
  cli::RunResult r = cli::run("/usr/bin/env", {"groff", "-ww", "-z", "-man", page}, "", dir.path());
  // env exits with 127 when it cannot find the command, so a machine without groff skips the test.
  if (r.status == 127) GTEST_SKIP() << "groff is not installed (apt-get install groff)";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_P(ManPage, HasEverySection) {
  std::ifstream in(SOURCE + "/man/" + GetParam(), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A page that cannot be opened also reads as empty; stopping here avoids one failure per
  // section.
  ASSERT_NE(text, "");
  // The newlines around each heading make it match a whole line, unquoted.
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXIT STATUS",
                              "FILES", "LIMITS", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(text.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPage, ::testing::Values("kobwex.1", "kobcolor.1"),
                         [](const auto& info) {
                           // Test names cannot hold a dot, so "kobwex.1" becomes "kobwex"; pages
                           // differing only in suffix would clash.
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
