// The README's sample session is the output of scripts/demo.sh on the built archiver,
// so it cannot go stale: after a change to the programs or to the files the demo
// archives, `make readme` writes it anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/cli_runner.h"

namespace {

const std::string SOURCE = SOURCE_DIR;

// The lines between the fence after the begin mark and the fence before the end mark.
std::string demo_block(const std::string& readme) {
  const size_t begin = readme.find("<!-- demo output begins");
  const size_t end = readme.find("<!-- demo output ends");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
  const size_t open = readme.find("```\n", begin);
  const size_t close = readme.rfind("```\n", end);
  if (open == std::string::npos || close == std::string::npos || close <= open) return "";
  return readme.substr(open + 4, close - open - 4);
}

TEST(Readme, DemoBlockIsTheDemoScriptsOutput) {
  cli::ScratchDir dir;
  cli::RunResult demo =
      cli::run("/bin/bash", {SOURCE + "/scripts/demo.sh", KOBWEX_PATH}, "", dir.path());
  ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
  EXPECT_EQ(demo.err, "");
  std::ifstream in(SOURCE + "/README.md", std::ios::binary);
  const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string block = demo_block(readme);
  ASSERT_NE(block, "") << "README.md has no demo block between its two demo marks";
  EXPECT_EQ(block, demo.out) << "README.md's demo block is stale: run `make readme`";
}

// The demo writes its own files: run from a folder that holds the script alone,
// it prints the same, so no change to the repository's other files can make
// the README stale.
TEST(Readme, DemoNeedsNoFileOfTheRepository) {
  cli::ScratchDir dir;
  std::filesystem::create_directory(dir.file("scripts"));
  std::filesystem::copy_file(SOURCE + "/scripts/demo.sh", dir.file("scripts/demo.sh"));
  cli::RunResult alone =
      cli::run("/bin/bash", {dir.file("scripts/demo.sh"), KOBWEX_PATH}, "", dir.path());
  cli::RunResult here =
      cli::run("/bin/bash", {SOURCE + "/scripts/demo.sh", KOBWEX_PATH}, "", dir.path());
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.err, "");
  EXPECT_EQ(alone.out, here.out);
}

}  // namespace
