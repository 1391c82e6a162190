// The search for the matrix, the PATH walk and the save, on real files.
#include "color_installer/installer/flow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "color_installer/installer/matrix.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    // ctest runs each test in its own process, in parallel: the pid keeps them apart.
    path_ = fs::temp_directory_path() /
            ("kobcolor_unit_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Marker plus 28 bytes numbered 1, 2, ...
std::string block() {
  std::string b = "\x78\x56\x34\x12";
  for (int i = 1; i <= 28; ++i) b.push_back(static_cast<char>(i));
  return b;
}

class FindMatrixTest : public ::testing::Test {
 protected:
  // Opens the bytes as the target and runs the search, keeping its progress lines.
  bool search(const std::string& bytes) {
    path_ = dir_.write("KOB.EXE", bytes);
    EXPECT_TRUE(target_open(&target_file, path_));
    color_matrix = {};
    matrix_position = -1;
    ::testing::internal::CaptureStdout();
    bool found = find_matrix();
    progress_ = ::testing::internal::GetCapturedStdout();
    return found;
  }
  void TearDown() override { target_close(&target_file); }

  TempDir dir_;
  std::string path_;
  std::string progress_;
};

// The progress lines of the first count chunks of a file of size bytes.
std::string progress_lines(size_t count, size_t size) {
  std::string lines;
  for (size_t k = 1; k <= count; ++k)
    lines += "\n " + std::to_string(std::min(k * SEARCH_CHUNK, size)) + " bytes read so far ... ";
  return lines;
}

TEST_F(FindMatrixTest, MarkersAtAndAcrossChunkBoundariesAreFoundOnce) {
  struct Case {
    size_t size;
    size_t at;      // where the block is put
    size_t chunks;  // progress lines before the block is confirmed
  };
  const size_t C = SEARCH_CHUNK;
  const Case cases[] = {
      {40000, 0, 1},
      {40000, C - 4, 1},      // the last whole marker of the first chunk
      {40000, C - 3, 1},      // straddling: confirmed before the second chunk's line
      {40000, C - 2, 1},
      {40000, C - 1, 1},
      {40000, C, 2},          // the first byte of the second chunk
      {40000, 2 * C - 2, 2},  // straddling the second and third chunks
      {40000, 40000 - 32, 3},  // the last 32 bytes, in a short last chunk
      {C + 32, C, 2},          // alone in a last chunk of 32 bytes
  };
  for (uint8_t filler : {uint8_t{0x00}, uint8_t{0x78}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.at) + " in " + std::to_string(c.size) + ", filler " + std::to_string(filler));
      std::string bytes(c.size, static_cast<char>(filler));
      bytes.replace(c.at, 32, block());
      ASSERT_TRUE(search(bytes));
      EXPECT_EQ(matrix_position, static_cast<int32_t>(c.at));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(color_matrix.bytes), 32), block());
      EXPECT_EQ(target_get(&target_file), 0x78);  // positioned at the block
      EXPECT_EQ(progress_, progress_lines(c.chunks, c.size));
      target_close(&target_file);
    }
  }
}

TEST_F(FindMatrixTest, PartsOfTheMarkerAroundABoundaryAreNoMarker) {
  const size_t C = SEARCH_CHUNK;
  // The first chunk ends with three marker bytes, the second goes on with a wrong fourth;
  // the real block comes later.
  std::string bytes(3 * C, '\x78');
  bytes.replace(C - 3, 4, "\x78\x56\x34\x13");
  bytes.replace(C + 100, 32, block());
  ASSERT_TRUE(search(bytes));
  EXPECT_EQ(matrix_position, static_cast<int32_t>(C + 100));
  EXPECT_EQ(progress_, progress_lines(2, bytes.size()));
  target_close(&target_file);
  // Three marker bytes at the very end of the file.
  bytes = std::string(C + 2, '\0') + "\x78\x56\x34";
  EXPECT_FALSE(search(bytes));
  EXPECT_EQ(progress_, progress_lines(2, bytes.size()));
}

TEST_F(FindMatrixTest, ManyFalseFirstBytesAreReadToTheEnd) {
  const std::string fillers[] = {std::string(3 * 16384, '\x78'), [] {
    std::string s;
    while (s.size() < 3 * 16384) s += "\x78\x56\x34\x13";
    return s;
  }()};
  for (const std::string& filler : fillers) {
    EXPECT_FALSE(search(filler));
    EXPECT_EQ(progress_,
              "\n 16384 bytes read so far ... \n 32768 bytes read so far ... "
              "\n 49152 bytes read so far ... ");
    target_close(&target_file);
  }
}

TEST_F(FindMatrixTest, TheFirstMarkerWinsAfterFalseStarts) {
  std::string bytes(5000, '\x78');
  bytes.replace(3000, 32, block());
  std::string second = block();
  second[4] = 'X';
  bytes.replace(4000, 32, second);
  ASSERT_TRUE(search(bytes));
  EXPECT_EQ(matrix_position, 3000);
  EXPECT_EQ(color_matrix.bytes[4], 1);
}

TEST_F(FindMatrixTest, AMarkerWithoutAWholeBlockBehindItIsRefused) {
  std::string bytes(1000, 'a');
  bytes.replace(1000 - 31, 31, block().substr(0, 31));
  EXPECT_FALSE(search(bytes));
  target_close(&target_file);
  bytes.replace(1000 - 32, 32, block());
  ASSERT_TRUE(search(bytes));
  EXPECT_EQ(matrix_position, 1000 - 32);
}

TEST_F(FindMatrixTest, AnEmptyFileHasNoMatrix) {
  EXPECT_FALSE(search(""));
  EXPECT_EQ(progress_, "");
}

// Files past 2 GiB, made sparse in memory where the machine has /dev/shm (reading 2 GiB of
// holes there takes a fraction of a second, on a disk several seconds).
class LargeFileTest : public FindMatrixTest {
 protected:
  // A file of size bytes, zero but for the block at the place (none when at < 0).
  bool search_sparse(int64_t size, int64_t at) {
    fs::path folder = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = (folder / ("kobcolor_large_" + std::to_string(::getpid()))).string();
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    if (at >= 0) {
      EXPECT_EQ(::pwrite(fd, block().data(), 32, at), 32);
    }
    ::close(fd);
    EXPECT_TRUE(target_open(&target_file, path_));
    matrix_position = -1;
    ::testing::internal::CaptureStdout();
    bool found = find_matrix(&why_);
    progress_ = ::testing::internal::GetCapturedStdout();
    target_close(&target_file);
    ::unlink(path_.c_str());
    return found;
  }
  std::string why_;
};

TEST_F(LargeFileTest, ABlockWhollyBelow2GiBIsFoundInAnyFile) {
  ASSERT_TRUE(search_sparse(SEARCH_LIMIT + 1000, SEARCH_LIMIT - 32));
  EXPECT_EQ(matrix_position, static_cast<int32_t>(SEARCH_LIMIT - 32));
  EXPECT_EQ(color_matrix.bytes[31], 28);
}

TEST_F(LargeFileTest, PastTheLimitWithoutABlockBelowItTheFileIsTooLarge) {
  struct Case {
    int64_t size, at;
    const char* why;
  };
  const Case cases[] = {
      {SEARCH_LIMIT + 1000, SEARCH_LIMIT - 31, "file too large to search past 2 GiB"},  // crosses it
      {SEARCH_LIMIT + 1, -1, "file too large to search past 2 GiB"},
      {SEARCH_LIMIT, -1, ""},  // exactly 2 GiB: all of it searched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.at));
    EXPECT_FALSE(search_sparse(c.size, c.at));
    EXPECT_EQ(why_, c.why);
    EXPECT_TRUE(progress_.ends_with("\n 2147483648 bytes read so far ... ")) << progress_.substr(progress_.size() - 100);
  }
}

// PATH and the search along it.
// A name that lies nowhere near the working directory, so only PATH can find it.
class LocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
  }
  void TearDown() override { ::setenv("PATH", saved_.c_str(), 1); }
  std::string saved_;
  TempDir dir_;
};

TEST_F(LocateTest, WalksPathElementsInOrderJoiningWithASlash) {
  std::string first = dir_.file("one"), second = dir_.file("two"), third = dir_.file("three");
  fs::create_directories(first);
  dir_.write("two/KOBLOCATE.EXE", "x");
  dir_.write("three/KOBLOCATE.EXE", "y");
  struct Case {
    std::string path;
    std::string expect;  // empty: not found
  };
  const Case cases[] = {
      {first + ":" + second + ":" + third, second + "/KOBLOCATE.EXE"},
      {first + ":" + second + "/:" + third, second + "/KOBLOCATE.EXE"},  // no second separator
      {third + ":" + second, third + "/KOBLOCATE.EXE"},
      {first + ":", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::setenv("PATH", c.path.c_str(), 1);
    std::string found;
    EXPECT_EQ(locate_target("KOBLOCATE.EXE", &found), !c.expect.empty());
    EXPECT_EQ(found, c.expect.empty() ? "KOBLOCATE.EXE" : c.expect);
  }
}

TEST_F(LocateTest, AnEmptyElementIsTheRootDirectory) {
  dir_.write("KOBLOCATE.EXE", "x");
  std::string from_root = dir_.file("KOBLOCATE.EXE").substr(1);  // relative: only "/" + it exists
  ::setenv("PATH", ":/nonexistent", 1);
  std::string found;
  ASSERT_TRUE(locate_target(from_root, &found));
  EXPECT_EQ(found, "/" + from_root);
}

TEST_F(LocateTest, TheNameAsGivenComesFirstAndADirectoryIsNoFile) {
  std::string direct = dir_.write("KOBLOCATE.EXE", "x");
  dir_.write("bin/KOBLOCATE.EXE", "y");
  ::setenv("PATH", dir_.file("bin").c_str(), 1);
  std::string found;
  ASSERT_TRUE(locate_target(direct, &found));
  EXPECT_EQ(found, direct);
  fs::create_directories(dir_.file("dir.exe"));
  EXPECT_FALSE(locate_target(dir_.file("dir.exe"), &found));
}

TEST_F(LocateTest, AnOverlongPathDropsTheElementCutByTheLimit) {
  dir_.write("bin/KOBLOCATE.EXE", "y");
  std::string padding(PATH_LIMIT - 10, 'p');
  ::setenv("PATH", ("/" + padding + ":" + dir_.file("bin")).c_str(), 1);
  std::string found;
  EXPECT_FALSE(locate_target("KOBLOCATE.EXE", &found));  // the cut element is not tried
  ::setenv("PATH", (dir_.file("bin") + ":/" + padding + padding).c_str(), 1);
  EXPECT_TRUE(locate_target("KOBLOCATE.EXE", &found));
}

TEST(SaveTest, WritesTheCopyAtItsPositionAndNothingElse) {
  TempDir dir;
  std::string original(20000, 'z');
  original.replace(17000, 32, block());
  std::string path = dir.write("KOB.EXE", original);
  candidate_path = path;
  ASSERT_TRUE(target_open(&target_file, path));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(find_matrix());
  set_element_color(4, 14, 1);
  toggle_stack_use();
  save_and_exit();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\nWriting changes to file..."), std::string::npos);
  std::ifstream in(path, std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expect = original;
  expect[17000 + 14] = 0x1E;
  expect[17000 + 15] = 0;
  expect[17000 + 30] = static_cast<char>(27 ^ 1);
  EXPECT_EQ(now, expect);
}

// Another program's change anywhere in the 32 bytes, in place (same file, marker kept),
// stops X; a change beside the block does not.
TEST(SaveTest, AChangeInPlaceWithinTheBlockIsSeen) {
  struct Case {
    int offset;  // from the block's start
    bool unchanged;
  };
  const Case cases[] = {{-1, true}, {32, true}, {0, false}, {5, false}, {31, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    TempDir dir;
    std::string original(20000, 'z');
    original.replace(17000, 32, block());
    std::string path = dir.write("KOB.EXE", original);
    candidate_path = path;
    ASSERT_TRUE(target_open(&target_file, path));
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(find_matrix());
    ::testing::internal::GetCapturedStdout();
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(17000 + c.offset);
      f.put('!');
    }
    EXPECT_EQ(block_unchanged(), c.unchanged);
    target_close(&target_file);
  }
}

TEST(SaveDeathTest, AFileThatShrankIsNotWritten) {
  TempDir dir;
  std::string original(20000, 'z');
  original.replace(19000, 32, block());
  std::string path = dir.write("KOB.EXE", original);
  EXPECT_EXIT(
      {
        candidate_path = path;
        target_open(&target_file, path);
        find_matrix();
        fs::resize_file(path, 19010);
        save_and_exit();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(fs::file_size(path), 19010u);
  std::ifstream in(path, std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, original.substr(0, 19010));
}

}  // namespace
