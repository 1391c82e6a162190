// file_at_end looks ahead without using up a byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "archiver/platform/file.h"

namespace {

// mkstemp fills in the X's of path in place, so path is a writable array and not a pointer to a
// literal. Each caller unlinks the file itself.
std::string temp_file(const std::string& bytes) {
  char path[] = "/tmp/kobwex_at_end.XXXXXX";
  int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  return path;
}

TEST(AtFileEnd, GivesTheByteBackAndSeesTheEnd) {
  std::string path = temp_file("\x1A\x42");
  File* f = file_open_read(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(file_at_end(f));
  EXPECT_EQ(file_get(f), 0x1A);
  EXPECT_FALSE(file_at_end(f));
  // The look-ahead may have buffered both bytes, yet the position counts only the one byte taken
  // by file_get.
  EXPECT_EQ(file_tell(f), 1);
  EXPECT_EQ(file_get(f), 0x42);
  // Asked twice because finding the end must not change the answer to the same question.
  EXPECT_TRUE(file_at_end(f));
  EXPECT_TRUE(file_at_end(f));
  file_close(f);
  ::unlink(path.c_str());
}

TEST(AtFileEnd, EmptyFileIsAtItsEnd) {
  std::string path = temp_file("");
  File* f = file_open_read(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(file_at_end(f));
  file_close(f);
  ::unlink(path.c_str());
}

}  // namespace
