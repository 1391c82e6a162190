// Renames that never replace, removals of a known file only, and the new
// archive made exclusively with the old one's permissions.
#include "archiver/platform/replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archiver/platform/scratch_dir_fixture.h"

namespace {

namespace fs = std::filesystem;
using WholeFiles = testfiles::InScratchDirectory;

// Runs the whole-file operations on real files in a fresh current folder: a rename refuses a taken
// name, a removal goes by identity and not by name, and exclusive creation refuses taken names
// while copying permission bits. The tests use relative names, so they depend on the fixture
// having changed the current folder. Results are read back by separate means (contents,
// fs::exists, stat), so a wrong return value and a wrong effect both show.
std::string contents(const char* path) {
  std::ifstream i(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
}

TEST_F(WholeFiles, RenameNeverReplaces) {
  std::ofstream("from") << "archive";
  std::ofstream("to") << "someone's backup";
  EXPECT_FALSE(host_rename_noreplace("from", "to"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents("to"), "someone's backup");
  fs::remove("to");
  fs::create_symlink("elsewhere", "to");  // a dangling link is a name too
  EXPECT_FALSE(host_rename_noreplace("from", "to"));
  fs::remove("to");
  EXPECT_TRUE(host_rename_noreplace("from", "to"));
  EXPECT_EQ(contents("to"), "archive");
  EXPECT_FALSE(fs::exists("from"));
}

TEST_F(WholeFiles, RemoveOnlyTheFileNamed) {
  std::ofstream("backup") << "made by this run";
  FileId made;
  ASSERT_TRUE(path_file_id("backup", &made));
  // The rename keeps device and inode, so made now describes "moved". As that file still exists,
  // the new "backup" cannot be given the same inode.
  fs::rename("backup", "moved");
  std::ofstream("backup") << "another file under the name";
  EXPECT_FALSE(host_remove_if("backup", made));
  EXPECT_TRUE(fs::exists("backup"));
  FileId moved;
  ASSERT_TRUE(path_file_id("moved", &moved));
  EXPECT_TRUE(moved == made);
  EXPECT_TRUE(host_remove_if("moved", made));
  EXPECT_FALSE(fs::exists("moved"));
}

TEST_F(WholeFiles, CreateExclusiveWithTheOldPermissions) {
  std::ofstream("old") << "x";
  ASSERT_EQ(::chmod("old", 0640), 0);
  std::ofstream("taken") << "keep";
  // The link dangles on purpose: a creation that followed it would make "target", which is checked
  // for below.
  fs::create_symlink("target", "link");
  EXPECT_EQ(host_create_exclusive("taken", nullptr), nullptr);
  EXPECT_EQ(host_create_exclusive("link", nullptr), nullptr);
  EXPECT_FALSE(fs::exists("target"));
  EXPECT_EQ(contents("taken"), "keep");

  File* old = file_open_read("old");
  ASSERT_NE(old, nullptr);
  File* made = host_create_exclusive("new", old);
  ASSERT_NE(made, nullptr);
  struct stat st;
  ASSERT_EQ(::stat("new", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, 0);
  file_close(made);
  file_close(old);
}

}  // namespace
