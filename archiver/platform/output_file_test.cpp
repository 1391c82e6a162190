// Extraction targets below a real folder: the temporary file beside the
// target, renamed over it only on commit, and gone after every failure.
#include "archiver/platform/output_file.h"
#include "archiver/platform/folder_index.h"
#include "archiver/platform/scratch_dir_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class OutputFile : public testfiles::InScratchDirectory {
 protected:
  // Folders kept open and indexed are those of this test's folder alone,
  // as in a run of the program.
  void TearDown() override {
    output_folders_release();
    folder_index_forget();
    InScratchDirectory::TearDown();
  }
  static std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
  }
  static std::string read(const std::string& path) {
    std::ifstream i(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
  }
};

TEST_F(OutputFile, TheTargetChangesOnlyWhenTheNewFileIsCommitted) {
  std::ofstream("OLD.TXT") << "old";
  OutputTarget t;
  ASSERT_EQ(output_target_find("", "old.txt", &t), TargetStatus::found);
  EXPECT_EQ(t.kind, TargetKind::regular);
  EXPECT_EQ(t.name, "OLD.TXT");
  File* f = output_temp_create(&t);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(file_write(f, "new", 3));
  ASSERT_TRUE(file_flush(f));
  EXPECT_EQ(read("OLD.TXT"), "old");
  const uint16_t date = ((2001 - 1980) << 9) | (2 << 5) | 3, time = (4 << 11) | (5 << 5) | 3;
  ASSERT_EQ(output_commit(&t, date, time), CommitStatus::done);
  EXPECT_EQ(read("OLD.TXT"), "new");
  EXPECT_EQ(names("."), std::vector<std::string>{"OLD.TXT"});
  struct stat st;
  ASSERT_EQ(::stat("OLD.TXT", &st), 0);
  struct tm local;
  ::localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2001);
  EXPECT_EQ(local.tm_hour, 4);
  EXPECT_EQ(local.tm_sec, 6);
}

TEST_F(OutputFile, AFailedRenameOrAnAbandonedTargetLeavesNoTemporary) {
  {
    OutputTarget t;
    ASSERT_EQ(output_target_find("OUT\\", "SUB\\A.TXT", &t), TargetStatus::found);
    EXPECT_EQ(t.kind, TargetKind::missing);
    ASSERT_NE(output_temp_create(&t), nullptr);
    fs::create_directories("OUT/SUB/A.TXT/inside");  // a folder takes the name meanwhile
    EXPECT_EQ(output_commit(&t, 0, 0), CommitStatus::appeared);
    EXPECT_EQ(t.kind, TargetKind::other);
    output_discard(&t);
  }
  EXPECT_EQ(names("OUT/SUB"), std::vector<std::string>{"A.TXT"});
  {
    OutputTarget t;  // dropped without a commit, as when a stop unwinds
    ASSERT_EQ(output_target_find("OUT\\", "SUB\\B.TXT", &t), TargetStatus::found);
    ASSERT_NE(output_temp_create(&t), nullptr);
  }
  EXPECT_EQ(names("OUT/SUB"), std::vector<std::string>{"A.TXT"});
  {
    OutputTarget t;
    ASSERT_EQ(output_target_find("", "C.TXT", &t), TargetStatus::found);
    ASSERT_NE(output_temp_create(&t), nullptr);
    output_remove_pending();  // what the fatal stop does
    EXPECT_EQ(names(".").size(), 1u) << "only OUT";
  }
}

// A file made under a free name while the new one is written is never
// replaced by the commit: it is reported, and replaced only when asked to.
TEST_F(OutputFile, AFileThatAppearedMeanwhileIsReplacedOnlyWhenAsked) {
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "kept");
    fs::remove_all("D");
    fs::create_directory("D");
    OutputTarget t;
    ASSERT_EQ(output_target_find("D\\", "NEW.TXT", &t), TargetStatus::found);
    ASSERT_EQ(t.kind, TargetKind::missing);
    File* f = output_temp_create(&t);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(file_write(f, "entry", 5));
    std::ofstream("D/NEW.TXT") << "theirs";
    ::chmod("D/NEW.TXT", 0640);
    ASSERT_EQ(output_commit(&t, 0, 0), CommitStatus::appeared);
    EXPECT_EQ(t.kind, TargetKind::regular);
    EXPECT_EQ(read("D/NEW.TXT"), "theirs");
    if (replace) {
      ASSERT_EQ(output_replace(&t), CommitStatus::done);
    } else {
      output_discard(&t);
    }
    EXPECT_EQ(read("D/NEW.TXT"), replace ? "entry" : "theirs");
    struct stat st;
    ASSERT_EQ(::stat("D/NEW.TXT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names("D"), std::vector<std::string>{"NEW.TXT"});
  }
}

TEST_F(OutputFile, LinksAreSeenNeverFollowed) {
  fs::create_directories("real");
  fs::create_directory_symlink("real", "linked");
  fs::create_symlink("real/none", "dangling");
  OutputTarget a;
  EXPECT_EQ(output_target_find("", "LINKED\\X.TXT", &a), TargetStatus::link_on_the_way);
  OutputTarget b;
  ASSERT_EQ(output_target_find("", "DANGLING", &b), TargetStatus::found);
  EXPECT_EQ(b.kind, TargetKind::link);
  OutputTarget c;  // the output folder is the user's own: a link there is followed
  ASSERT_EQ(output_target_find("linked\\", "X.TXT", &c), TargetStatus::found);
  ASSERT_NE(output_temp_create(&c), nullptr);
  ASSERT_EQ(output_commit(&c, 0, 0), CommitStatus::done);
  EXPECT_TRUE(fs::exists("real/X.TXT"));
  OutputTarget d;
  EXPECT_EQ(output_target_find("", "SUB\\", &d), TargetStatus::cannot_make) << "no file part";
}

}  // namespace
