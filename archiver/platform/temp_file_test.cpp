// The packer's private scratch file: no name on disk, one per call.
#include "archiver/platform/temp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archiver/platform/scratch_dir_fixture.h"
#include "archiver/platform/replace.h"

namespace {

namespace fs = std::filesystem;
using PrivateTemp = testfiles::InScratchDirectory;

TEST_F(PrivateTemp, HasNoNameAndIsNeverAnotherFile) {
  std::ofstream("$WEXTEMP.CRN") << "keep";
  File* a = private_temp_take();
  File* b = private_temp_take();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  FileId ia, ib, named;
  ASSERT_TRUE(open_file_id(a, &ia));
  ASSERT_TRUE(open_file_id(b, &ib));
  ASSERT_TRUE(path_file_id("$WEXTEMP.CRN", &named));
  EXPECT_FALSE(ia == ib);
  EXPECT_FALSE(ia == named);
  // Written and read back, and nothing of it in the folder.
  ASSERT_TRUE(file_write(a, "crunched", 8));
  ASSERT_TRUE(file_seek(a, 0, SEEK_SET));
  char back[8];
  EXPECT_EQ(file_read(a, back, 8), 8u);
  EXPECT_EQ(std::string(back, 8), "crunched");
  size_t names = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++names;
  EXPECT_EQ(names, 1u);
  // Given back and taken again: the same file, rewound.
  private_temp_give_back(a);
  File* again = private_temp_take();
  FileId ic;
  ASSERT_TRUE(open_file_id(again, &ic));
  EXPECT_TRUE(ic == ia);
  EXPECT_EQ(file_tell(again), 0);
  ASSERT_TRUE(file_write(again, "CR", 2));
  ASSERT_TRUE(file_seek(again, 0, SEEK_SET));
  EXPECT_EQ(file_read(again, back, 8), 8u);
  EXPECT_EQ(std::string(back, 8), "CRunched");
  file_close(again);
  file_close(b);
  std::string kept;
  std::ifstream("$WEXTEMP.CRN") >> kept;
  EXPECT_EQ(kept, "keep");
}

// A folder that takes no new file: the scratch file goes to the system's
// temporary folder, so crunching still competes.
TEST_F(PrivateTemp, FallsBackToTheTemporaryFolder) {
  private_temp_give_back(nullptr);
  file_close(private_temp_take());  // none given back is left over
  const fs::path here = fs::current_path();
  fs::current_path("/proc");
  File* f = private_temp_take();
  fs::current_path(here);
  ASSERT_NE(f, nullptr);
  FileId made, proc;
  ASSERT_TRUE(open_file_id(f, &made));
  ASSERT_TRUE(path_file_id("/proc", &proc));
  EXPECT_NE(made.device, proc.device);
  EXPECT_TRUE(file_write(f, "x", 1));
  file_close(f);
}

}  // namespace
