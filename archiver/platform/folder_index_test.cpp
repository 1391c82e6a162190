// Case-insensitive lookup: the exact name first, else the smallest match;
// names this run makes are found at once, names gone are dropped, and a folder
// changed by someone else is read again.
#include "archiver/platform/folder_index.h"
#include "archiver/platform/scratch_dir_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class FolderIndex : public testfiles::InScratchDirectory {
 protected:
  void SetUp() override {
    InScratchDirectory::SetUp();
    fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  }
  void TearDown() override {
    ::close(fd_);
    InScratchDirectory::TearDown();
  }
  void make(const std::string& name) const { std::ofstream(at(name)) << "x"; }
  // Moves the folder's modification time to a second of its own, as any
  // change by another process would, whatever the clock's resolution.
  void touch_folder(int seconds) const {
    struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.c_str(), t, 0), 0);
  }
  int fd_ = -1;
};

TEST_F(FolderIndex, ExactNameFirstElseTheSmallestMatch) {
  make("readme.txt");
  make("ReadMe.txt");
  make("README.TXT");
  make("notes.TXT");
  fs::create_symlink("nowhere", at("dangling"));
  EXPECT_EQ(folder_find(fd_, "readme.txt"), "readme.txt");
  EXPECT_EQ(folder_find(fd_, "Readme.Txt"), "README.TXT");  // smallest of the three
  EXPECT_EQ(folder_find(fd_, "NOTES.txt"), "notes.TXT");
  EXPECT_EQ(folder_find(fd_, "DANGLING"), "dangling");    // a dangling link exists too
  EXPECT_EQ(folder_find(fd_, "MISSING"), "");
  EXPECT_EQ(folder_find(fd_, "NOTES.TX"), "");
}

TEST_F(FolderIndex, KeepsUpWithNamesMadeAndGone) {
  make("first.txt");
  touch_folder(1000);
  EXPECT_EQ(folder_find(fd_, "FIRST.TXT"), "first.txt");  // the folder is read here
  make("made.txt");
  touch_folder(1000);  // as if nothing else had changed the folder
  EXPECT_EQ(folder_find(fd_, "MADE.TXT"), "") << "not re-read while unchanged";
  folder_noted(fd_, "made.txt");
  EXPECT_EQ(folder_find(fd_, "MADE.TXT"), "made.txt");

  fs::remove(at("first.txt"));
  touch_folder(1000);
  EXPECT_EQ(folder_find(fd_, "FIRST.TXT"), "") << "a name gone is dropped";

  make("other.txt");
  touch_folder(2000);  // changed by someone else: read again
  EXPECT_EQ(folder_find(fd_, "OTHER.TXT"), "other.txt");
}

// Enough names that the index grows many times over, each in two
// spellings, with every other one removed: each lookup still finds the
// exact name, else the smallest spelling still there, else nothing.
TEST_F(FolderIndex, ManyNamesThroughGrowthAndRemovals) {
  constexpr int N = 3000;
  auto lower = [](int i) { return "name" + std::to_string(i); };
  auto mixed = [](int i) { return "Name" + std::to_string(i); };
  touch_folder(1000);
  EXPECT_EQ(folder_find(fd_, "NAME0"), "");  // read while empty
  for (int i = 0; i < N; ++i) {
    make(lower(i));
    make(mixed(i));
    folder_noted(fd_, lower(i).c_str());
    folder_noted(fd_, mixed(i).c_str());
    folder_noted(fd_, lower(i).c_str());  // noted twice, kept once
  }
  for (int i = 0; i < N; i += 2) fs::remove(at(mixed(i)));
  touch_folder(1000);  // unchanged as far as the index can tell
  for (int i = 0; i < N; ++i) {
    const std::string upper = "NAME" + std::to_string(i);
    ASSERT_EQ(folder_find(fd_, lower(i).c_str()), lower(i)) << i;
    ASSERT_EQ(folder_find(fd_, upper.c_str()), i % 2 == 0 ? lower(i) : mixed(i)) << i;
  }
  for (int i = 0; i < N; i += 3) fs::remove(at(lower(i)));
  touch_folder(1000);
  for (int i = 0; i < N; ++i) {
    const std::string upper = "NAME" + std::to_string(i);
    const std::string want = i % 2 != 0 ? mixed(i) : i % 3 != 0 ? lower(i) : "";
    ASSERT_EQ(folder_find(fd_, upper.c_str()), want) << i;
  }
  // Names dropped on the way come back when made and noted again.
  make(lower(0));
  folder_noted(fd_, lower(0).c_str());
  EXPECT_EQ(folder_find(fd_, "NAME0"), lower(0));
}

}  // namespace
