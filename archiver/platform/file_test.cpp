// Buffered file layer: mixed reads, writes and seeks keep one logical position.
#include "archiver/platform/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string temp_path(const char* tag) {
  return std::string(::testing::TempDir()) + "kobwex_file_" + tag + std::to_string(::getpid());
}

TEST(File, WriteSeekBackOverwriteAndReadAgain) {
  std::string path = temp_path("rw");
  File* f = file_create(path.c_str());
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 200000; ++i) ASSERT_TRUE(file_put(f, i & 0xFF));
  EXPECT_EQ(file_tell(f), 200000);
  ASSERT_TRUE(file_seek(f, 10, SEEK_SET));
  ASSERT_TRUE(file_put(f, 0xAB));
  ASSERT_TRUE(file_seek(f, 199999 - 11, SEEK_CUR));
  EXPECT_EQ(file_tell(f), 199999);
  EXPECT_EQ(file_get(f), 199999 & 0xFF);
  EXPECT_EQ(file_get(f), -1);
  EXPECT_TRUE(file_at_end(f));
  ASSERT_TRUE(file_seek(f, 9, SEEK_SET));
  EXPECT_EQ(file_get(f), 9);
  EXPECT_EQ(file_get(f), 0xAB);
  EXPECT_EQ(file_get(f), 11);
  file_unget(f);
  EXPECT_EQ(file_get(f), 11);
  EXPECT_EQ(file_size(f), 200000);
  EXPECT_TRUE(file_close(f));
  std::remove(path.c_str());
}

TEST(File, BlockCopyStopsAtTheSourceEnd) {
  std::string a = temp_path("a"), b = temp_path("b");
  File* src = file_create(a.c_str());
  ASSERT_NE(src, nullptr);
  std::string data(150000, 'x');
  ASSERT_TRUE(file_write(src, data.data(), data.size()));
  ASSERT_TRUE(file_seek(src, 100, SEEK_SET));
  File* dst = file_create(b.c_str());
  ASSERT_NE(dst, nullptr);
  bool failed = true;
  EXPECT_EQ(file_copy(src, dst, 1000000, &failed), 149900);
  EXPECT_FALSE(failed);
  EXPECT_EQ(file_size(dst), 149900);
  EXPECT_TRUE(file_close(src));
  EXPECT_TRUE(file_close(dst));
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(File, FailedWriteIsReportedAtFlush) {
  File* f = file_create("/dev/full");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(file_put(f, 'a'));  // buffered
  EXPECT_FALSE(file_flush(f));
  EXPECT_FALSE(file_put(f, 'b'));
  EXPECT_FALSE(file_close(f));
}

}  // namespace
