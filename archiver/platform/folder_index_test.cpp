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

}  // namespace
