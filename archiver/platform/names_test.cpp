// DOS names mapped onto host paths.
#include "archiver/platform/names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Relative names resolve from the current folder, so each test runs inside a small tree of
// mixed-case names built for it.
class DosNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's folder.
    root_ = std::filesystem::temp_directory_path() / ("kobnames." + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "Sub" / "deeper");
    std::ofstream(root_ / "report.txt") << "r";
    std::ofstream(root_ / "Sub" / "deeper" / "Notes.Txt") << "n";
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    // Going back comes first, so that the process is not left standing in a removed folder when
    // the next SetUp asks for the current one.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(root_);
  }
  std::string host(const char* dos) {
    char out[256];
    // The marker differs from every expected path, so a refusal shows up as a failed comparison.
    return dos_to_host(dos, out, sizeof out) ? std::string(out) : std::string("<too long>");
  }
  std::filesystem::path root_, old_;
};

TEST_F(DosNames, MapsSeparatorsAndCase) {
  const struct {
    const char* dos;
    const char* host;
  } cases[] = {
      {"REPORT.TXT", "report.txt"},
      {"report.txt", "report.txt"},
      {"SUB\\DEEPER\\NOTES.TXT", "Sub/deeper/Notes.Txt"},
      {"sub/DEEPER/notes.txt", "Sub/deeper/Notes.Txt"},
      {"NEW.TXT", "NEW.TXT"},                        // made under the name as given
      {"SUB\\NEW\\X.TXT", "Sub/NEW/X.TXT"},          // existing parts found, the rest as given
      {"*.TXT", "*.TXT"},                            // no wildcard expansion
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(host(c.dos), c.host);
  }
}

TEST_F(DosNames, PrefersTheExactSpelling) {
  std::ofstream(root_ / "REPORT.TXT") << "R";
  EXPECT_EQ(host("REPORT.TXT"), "REPORT.TXT");
  // Neither file has this spelling, so byte order decides: 'R' (0x52) sorts before 'r' (0x72).
  EXPECT_EQ(host("Report.Txt"), "REPORT.TXT");  // the smallest of the matches
}

TEST_F(DosNames, RefusesAResultThatDoesNotFit) {
  char out[8];
  // The match report.txt needs 11 bytes with its 0, and out has 8.
  EXPECT_FALSE(dos_to_host("REPORT.TXT", out, sizeof out));
}

TEST_F(DosNames, DirectoriesAreNotReadAsFiles) {
  EXPECT_TRUE(dos_is_directory("SUB"));
  EXPECT_FALSE(dos_exists("SUB"));
  EXPECT_EQ(dos_open_read("SUB"), nullptr);
  EXPECT_TRUE(dos_exists("REPORT.TXT"));
  // The lookup does find Sub; it is unlink that refuses the folder.
  EXPECT_FALSE(dos_remove("SUB"));
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "Sub"));
}

}  // namespace
