// Files named with a root, a drive or ".." parts are stored without those
// leading parts (one notice line), so that the archive holds names that an
// extraction takes; a name with nothing left is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

std::string first_entry_name(const std::string& archive) {
  if (archive.size() < 15) return "<no entry>";
  const std::string field = archive.substr(2, 13);
  return field.substr(0, field.find('\0'));
}

std::string read_file(const std::string& path) {
  std::ifstream i(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
}

TEST(KobwexStoredNames, LeadingRootAndDotDotPartsAreNotStored) {
  const struct {
    const char* given;
    const char* stored;
    const char* source;  // the file added, relative to work/ or absolute
  } cases[] = {
      {"../h.txt", "H.TXT", "../h.txt"},
      {"..\\..\\x\\h.txt", "X\\H.TXT", "../../x/h.txt"},
      {"sub/../../h.txt", "H.TXT", "../h.txt"},
      {"/etc/hosts", "ETC\\HOSTS", "/etc/hosts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    cli::ScratchDir dir;
    fs::create_directories(dir.file("x/work/sub"));
    dir.write("x/h.txt", "one level up");
    dir.write("h.txt", "two levels up");
    const std::string work = dir.file("x/work");
    if (!fs::exists(fs::path(work) / c.source)) GTEST_SKIP() << "no " << c.source << " here";
    cli::RunResult r = cli::run(KOBWEX_PATH, {"Z", "WORK", c.given}, "", work);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string shown_given = c.given;
    for (char& ch : shown_given) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
    // The names are checked before the archive is made: the notice comes first.
    EXPECT_NE(r.out.find("Leading parts removed: " + shown_given + " is stored as " + c.stored +
                         "\nCreating new archive: WORK.WEX\nAdding new file: " + c.stored + " "),
              std::string::npos)
        << r.out;
    const std::string archive = read_file(work + "/WORK.WEX");
    EXPECT_EQ(first_entry_name(archive), c.stored);

    // The archive extracts where it is taken to.
    fs::create_directories(dir.file("elsewhere"));
    fs::copy_file(work + "/WORK.WEX", dir.file("elsewhere/WORK.WEX"));
    cli::RunResult x = cli::run(KOBWEX_PATH, {"A", "WORK"}, "n\n", dir.file("elsewhere"));
    EXPECT_EQ(x.status, 0) << x.out;
    std::string on_disk = c.stored;
    for (char& ch : on_disk) ch = ch == '\\' ? '/' : ch;
    EXPECT_EQ(read_file(dir.file("elsewhere/" + on_disk)), read_file((fs::path(work) / c.source).string()));
  }
}

TEST(KobwexStoredNames, NameWithNothingLeftIsRefused) {
  for (const char* given : {"..", "../", "/", "c:"}) {
    SCOPED_TRACE(given);
    cli::ScratchDir dir;
    cli::RunResult r = cli::run(KOBWEX_PATH, {"Z", "WORK", given}, "", dir.path());
    EXPECT_EQ(r.status, 1);
    std::string shown_given = given;
    for (char& ch : shown_given) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
    EXPECT_NE(r.out.find("Nothing left to store of the name " + shown_given + "\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir.file("WORK.WEX"))) << "nothing to add: no archive made";
  }
}

}  // namespace
