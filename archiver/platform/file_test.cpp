// Buffered file layer: mixed reads, writes and seeks keep one logical position.
#include "archiver/platform/file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The process id keeps test runs going on at the same time apart; the tag keeps the files within
// one run apart.
std::string temp_path(const char* tag) {
  return std::string(::testing::TempDir()) + "kobwex_file_" + tag + std::to_string(::getpid());
}

TEST(File, WriteSeekBackOverwriteAndReadAgain) {
  std::string path = temp_path("rw");
  File* f = file_create(path.c_str());
  ASSERT_NE(f, nullptr);
  // 200000 bytes are more than three buffers of 65536, so file_put has to write out full buffers
  // on the way and file_tell has to count them.
  for (int i = 0; i < 200000; ++i) ASSERT_TRUE(file_put(f, i & 0xFF));
  EXPECT_EQ(file_tell(f), 200000);
  ASSERT_TRUE(file_seek(f, 10, SEEK_SET));
  ASSERT_TRUE(file_put(f, 0xAB));
  // The position is 11 after the overwrite, so this lands on 11 + 199988 = 199999, the last byte.
  // The single byte 0xAB is still pending in write mode and must survive the seek and the switch
  // to reading.
  ASSERT_TRUE(file_seek(f, 199999 - 11, SEEK_CUR));
  EXPECT_EQ(file_tell(f), 199999);
  EXPECT_EQ(file_get(f), 199999 & 0xFF);
  EXPECT_EQ(file_get(f), -1);
  EXPECT_TRUE(file_at_end(f));
  // Reading 9, 10 and 11 shows that the overwrite changed byte 10 and neither neighbour.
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
  // Starts true so that the check below proves file_copy clears the flag on success. The copy asks
  // for 1000000 bytes, but only 150000 - 100 = 149900 are left.
  bool failed = true;
  EXPECT_EQ(file_copy(src, dst, 1000000, &failed), 149900);
  EXPECT_FALSE(failed);
  EXPECT_EQ(file_size(dst), 149900);
  EXPECT_TRUE(file_close(src));
  EXPECT_TRUE(file_close(dst));
  std::remove(a.c_str());
  std::remove(b.c_str());
}

// Writes to /dev/full fail for lack of space. The first file_put only fills the buffer, so the
// error shows at the flush; after that the sticky failed flag makes file_put and file_close report
// it too.
TEST(File, FailedWriteIsReportedAtFlush) {
  File* f = file_open_device("/dev/full");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(file_put(f, 'a'));  // buffered
  EXPECT_FALSE(file_flush(f));
  EXPECT_FALSE(file_put(f, 'b'));
  EXPECT_FALSE(file_close(f));
}

// The same seed gives the same bytes on each run, so a failure can be repeated.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Reads through a fresh File, so it sees what reached the file and not another handle's buffer. A
// file that does not open gives an empty string.
std::string contents(const std::string& path) {
  std::string s;
  File* f = file_open_read(path.c_str());
  if (f == nullptr) return s;
  // The result stays an int until it is tested: byte 0xFF comes back as 255 and is not mistaken
  // for the -1 at the end.
  for (int c; (c = file_get(f)) >= 0;) s.push_back(static_cast<char>(c));
  file_close(f);
  return s;
}

// Random reads, writes, seeks and ungets against a string that models the
// file: the refill sizes that change after a seek must not change a byte.
TEST(File, MixedOperationsMatchAModel) {
  std::string path = temp_path("model");
  File* f = file_create(path.c_str());
  ASSERT_NE(f, nullptr);
  std::string model = pattern(300000, 1);
  ASSERT_TRUE(file_write(f, model.data(), model.size()));
  size_t pos = model.size();
  std::mt19937 rng(7);
  // True only when the step before read a byte with file_get, since file_unget is allowed only
  // right after one.
  bool can_unget = false;
  // Larger than FILE_BUFFER_SIZE, so that some block reads ask for more than one buffer can hold.
  std::vector<unsigned char> block(200000);
  for (int step = 0; step < 20000; ++step) {
    // Nine operations, 0 to 8. Operation 5 with no byte to give back matches no branch, and the
    // step then only checks the position.
    const unsigned op = rng() % 9;
    const bool last_was_get = can_unget;
    can_unget = false;
    if (op == 0 || op == 1) {  // seek
      // The + 1 lets the target be the end itself but never past it, so the model needs no rule
      // for gaps.
      const size_t target = rng() % (model.size() + 1);
      const int whence = static_cast<int>(rng() % 3);
      // The same target is expressed from each base: with pos 100 and target 40, SEEK_CUR gets
      // -60, and in a file of 300 bytes SEEK_END gets -260.
      const int64_t off = whence == SEEK_SET   ? static_cast<int64_t>(target)
                          : whence == SEEK_CUR ? static_cast<int64_t>(target) - static_cast<int64_t>(pos)
                                               : static_cast<int64_t>(target) - static_cast<int64_t>(model.size());
      ASSERT_TRUE(file_seek(f, off, whence));
      pos = target;
    } else if (op == 2 || op == 3) {  // bytes one by one
      const size_t n = rng() % 20000;
      for (size_t i = 0; i < n; ++i) {
        const int want = pos < model.size() ? static_cast<unsigned char>(model[pos]) : -1;
        ASSERT_EQ(file_get(f), want) << "step " << step << " at " << pos;
        // The -1 at the end takes no byte, so can_unget keeps its value: if bytes were read before
        // it in this step, the next step may still give back the last of them.
        if (want < 0) break;
        ++pos;
        can_unget = true;
      }
    } else if (op == 4) {  // a block read, small or past the buffer
      const size_t n = rng() % 2 ? rng() % 5000 : rng() % block.size();
      // At the end want is 0, and a read that crosses the end is expected to come back short by
      // exactly the missing bytes.
      const size_t want = pos < model.size() ? std::min(n, model.size() - pos) : 0;
      ASSERT_EQ(file_read(f, block.data(), n), want) << "step " << step;
      ASSERT_EQ(std::string(block.begin(), block.begin() + static_cast<long>(want)), model.substr(pos, want));
      pos += want;
    } else if (op == 5 && last_was_get) {
      file_unget(f);
      --pos;
    } else if (op == 6) {  // bytes written one by one
      const size_t n = rng() % 3000;
      for (size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(rng() & 0xFF);
        ASSERT_TRUE(file_put(f, static_cast<unsigned char>(c)));
        // A byte inside the file replaces one, a byte at the end makes the file longer; both can
        // happen within one run of writes.
        if (pos < model.size()) model[pos] = c; else model.push_back(c);
        ++pos;
      }
    } else if (op == 7) {  // a block written
      const std::string data = pattern(rng() % 100000, static_cast<unsigned>(step));
      ASSERT_TRUE(file_write(f, data.data(), data.size()));
      // Growing the model first lets replace swap equal lengths: with size 10, pos 8 and 5 new
      // bytes it becomes 13 long, and bytes 8 to 12 are replaced.
      if (pos + data.size() > model.size()) model.resize(pos + data.size());
      model.replace(pos, data.size(), data);
      pos += data.size();
    } else if (op == 8) {
      ASSERT_EQ(file_at_end(f), pos >= model.size());
    }
    // Checked after each step, so a position that drifts is reported at the operation that caused
    // it and not at a later read.
    ASSERT_EQ(file_tell(f), static_cast<int64_t>(pos)) << "step " << step << " op " << op;
  }
  EXPECT_EQ(file_size(f), static_cast<int64_t>(model.size()));
  EXPECT_TRUE(file_close(f));
  // Compared after the close, when the last pending writes are in the file.
  EXPECT_EQ(contents(path), model);
  std::remove(path.c_str());
}

// A reader that seeks from header to header reads a little after each seek,
// then larger blocks again as it reads on.
TEST(File, RefillAfterASeekStartsSmallAndGrowsBack) {
  std::string path = temp_path("refill");
  File* f = file_create(path.c_str());
  ASSERT_NE(f, nullptr);
  const std::string data = pattern(1000000, 2);
  ASSERT_TRUE(file_write(f, data.data(), data.size()));
  // The first seek leaves write mode. The second goes backwards from about 696000 to 3, so it
  // cannot count as a short skip, and the refill size has to start again at 512.
  for (size_t start : {size_t{500001}, size_t{3}}) {
    ASSERT_TRUE(file_seek(f, static_cast<int64_t>(start), SEEK_SET));
    size_t pos = start;
    // The refills go 512, 1024 and so on to 65536. The loop runs one doubling further, to 131072,
    // to show that the size stays at FILE_BUFFER_SIZE.
    for (size_t want = FILE_FIRST_REFILL; want <= 2 * FILE_BUFFER_SIZE; want *= 2) {
      ASSERT_EQ(file_get(f), static_cast<unsigned char>(data[pos++]));
      ASSERT_EQ(f->read_len, std::min(want, FILE_BUFFER_SIZE));  // this refill's size
      // Starts at 1 because the byte that caused the refill is already read. Using up the buffer
      // exactly makes the next file_get refill again.
      for (size_t i = 1; i < f->read_len; ++i) ASSERT_EQ(file_get(f), static_cast<unsigned char>(data[pos++]));
    }
  }
  // Skipping a little past the buffer reads on at full size; further, small again.
  for (size_t skip : {size_t{0}, FILE_SHORT_SKIP, FILE_SHORT_SKIP + 1}) {
    // buf_offset + read_len is the first byte past the buffer, so skip is the distance jumped
    // beyond it. A skip of 4096 keeps the full refill; 4097 falls back to 512. The longest skip
    // comes last, as it resets the size the others rely on.
    const size_t to = static_cast<size_t>(f->buf_offset) + f->read_len + skip;
    ASSERT_TRUE(file_seek(f, static_cast<int64_t>(to), SEEK_SET));
    ASSERT_EQ(file_get(f), static_cast<unsigned char>(data[to]));
    EXPECT_EQ(f->read_len, skip <= FILE_SHORT_SKIP ? FILE_BUFFER_SIZE : FILE_FIRST_REFILL) << skip;
    for (size_t i = 1; i < f->read_len; ++i) ASSERT_GE(file_get(f), 0);
  }
  EXPECT_TRUE(file_close(f));
  std::remove(path.c_str());
}

// How the source and destination stand when a copy starts: the kernel copy
// must leave the same bytes and positions as the copy through the buffers.
struct CopyCase {
  const char* what;
  size_t src_size;
  size_t src_start;   // position reached before the copy
  bool src_by_bytes;  // reached with file_get (a buffer part used) or a seek
  size_t dst_prefix;  // bytes put into dst before the copy
  bool dst_reread;    // dst read back from 0 to its end before the copy
  // May be more than the source has left; the copy is then expected to end short.
  int64_t n;
};

// The rows combine a source buffer that is partly used or freshly sought with a destination that
// is empty, holds pending writes or is in read mode. Each start lies within its source, as the
// expected length is computed by subtracting it.
const CopyCase COPY_CASES[] = {
    {"small copy", 10000, 100, true, 0, false, 5000},
    {"large from a seek", 3000000, 12345, false, 0, false, 2000000},
    {"large from the middle of the read buffer", 3000000, 70000, true, 17, false, 1500000},
    {"whole source, exact", 1 << 20, 0, false, 0, false, 1 << 20},
    {"source ends short", 1000000, 1000, false, 3, false, 5000000},
    {"source ends inside the read buffer", 200000, 190000, true, 0, false, 300000},
    {"start at the end", 500000, 500000, false, 0, false, 300000},
    {"destination pending a large write", 900000, 0, true, 100000, false, 800000},
    {"destination in read mode", 900000, 33, true, 5000, true, 700000},
    {"just above the kernel threshold", 600000, 1, true, 1, false, 2 * 65536 + 1},
    {"copy ends one byte before the source end", 600000, 0, false, 0, false, 599999},
};

// googletest finds this by the argument's type and prints the case's label instead of its raw
// bytes.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.what; }
class FileCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(FileCopy, MatchesTheSimpleCopy) {
  const CopyCase& c = GetParam();
  const std::string a = temp_path("ca"), b = temp_path("cb");
  const std::string data = pattern(c.src_size, 3), prefix = pattern(c.dst_prefix, 4);
  {
    File* w = file_create(a.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(file_write(w, data.data(), data.size()));
    ASSERT_TRUE(file_close(w));
  }
  File* src = file_open_read(a.c_str());
  File* dst = file_create(b.c_str());
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  // Reading byte by byte leaves unread bytes in the source's buffer: a start of 70000 is 4464
  // bytes into the second 65536. The copy has to begin at that logical position, not where the
  // descriptor stands.
  if (c.src_by_bytes) {
    for (size_t i = 0; i < c.src_start; ++i) ASSERT_GE(file_get(src), 0);
  } else {
    ASSERT_TRUE(file_seek(src, static_cast<int64_t>(c.src_start), SEEK_SET));
  }
  for (char ch : prefix) ASSERT_TRUE(file_put(dst, static_cast<unsigned char>(ch)));
  // Leaves dst in read mode at its own end, so the copy must switch it to writing and append after
  // the prefix.
  if (c.dst_reread) {
    ASSERT_TRUE(file_seek(dst, 0, SEEK_SET));
    for (size_t i = 0; i < c.dst_prefix; ++i) ASSERT_GE(file_get(dst), 0);
  }
  bool failed = true;
  // For "source ends short" this is min(5000000, 1000000 - 1000) = 999000.
  const int64_t expect =
      std::min<int64_t>(c.n, static_cast<int64_t>(c.src_size - c.src_start));
  EXPECT_EQ(file_copy(src, dst, c.n, &failed), expect);
  EXPECT_FALSE(failed);
  EXPECT_EQ(file_tell(src), static_cast<int64_t>(c.src_start) + expect);
  EXPECT_EQ(file_tell(dst), static_cast<int64_t>(c.dst_prefix) + expect);
  // Both go on from where the copy left them.
  const size_t next = c.src_start + static_cast<size_t>(expect);
  // One more read shows that the source's buffer and position still agree after the copy; it gives
  // -1 where the copy reached the end of the source.
  EXPECT_EQ(file_get(src), next < data.size() ? static_cast<unsigned char>(data[next]) : -1);
  // The Z must land right behind the copied bytes; the comparison of the contents below would show
  // a gap or an overwrite.
  ASSERT_TRUE(file_put(dst, 'Z'));
  EXPECT_TRUE(file_close(src));
  EXPECT_TRUE(file_close(dst));
  EXPECT_EQ(contents(b), prefix + data.substr(c.src_start, static_cast<size_t>(expect)) + "Z");
  std::remove(a.c_str());
  std::remove(b.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, FileCopy, ::testing::ValuesIn(COPY_CASES),
                         [](const ::testing::TestParamInfo<CopyCase>& i) {
                           std::string s;
                           // Test names may hold only letters, digits and underscores, so "small
                           // copy" becomes small_copy. Labels must stay distinct after this, as
                           // googletest refuses duplicate names.
                           for (const char* p = i.param.what; *p; ++p) s += std::isalnum(*p) ? *p : '_';
                           return s;
                         });

// Devices the kernel copy refuses: the copy falls back to the buffers, and
// a failing write is still a failure.
TEST(File, CopyFallsBackWhereTheKernelCopyIsRefused) {
  // /dev/zero never ends, so the copy has to stop by its count alone.
  const std::string b = temp_path("zero");
  File* zero = file_open_device("/dev/zero");
  File* dst = file_create(b.c_str());
  ASSERT_NE(zero, nullptr);
  ASSERT_NE(dst, nullptr);
  bool failed = true;
  EXPECT_EQ(file_copy(zero, dst, 1000000, &failed), 1000000);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(file_close(dst));
  EXPECT_EQ(contents(b), std::string(1000000, '\0'));
  File* full = file_open_device("/dev/full");
  ASSERT_NE(full, nullptr);
  // failed is false from the copy before, so a true can only come from this call. The count is far
  // larger than the buffer, so data has to be written out, and fail, during the copy itself.
  EXPECT_LT(file_copy(zero, full, 1000000, &failed), 1000000);
  EXPECT_TRUE(failed);
  file_close(full);
  file_close(zero);
  std::remove(b.c_str());
}

// Lowers the hard limit as well, which an ordinary process cannot raise again, so call it only in
// a process that is about to end. Without the ignored signal the first write past the limit would
// kill the process before any error came back.
void limit_file_size(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);  // write and copy then fail with EFBIG
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

// The kernel copy stopped by the file-size limit part way: reported as a
// failed write, never as a source that ended.
TEST(FileDeathTest, CopyPastTheFileSizeLimitIsAFailedWrite) {
  const std::string a = temp_path("la"), b = temp_path("lb");
  const std::string data = pattern(2000000, 5);
  File* w = file_create(a.c_str());
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(file_write(w, data.data(), data.size()));
  ASSERT_TRUE(file_close(w));
  // The block runs in a child process, so the limit does not reach the other tests. The source is
  // made beforehand because its 2000000 bytes would not fit under the limit of 1000000. The child
  // reports through its exit code: 3 when the copy was short and flagged as failed, 4 otherwise.
  EXPECT_EXIT(
      {
        limit_file_size(1000000);
        File* src = file_open_read(a.c_str());
        File* dst = file_create(b.c_str());
        bool failed = false;
        const int64_t done = file_copy(src, dst, 2000000, &failed);
        file_close(src);
        file_close(dst);
        std::exit(failed && done < 2000000 ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
  // Removed here because the child leaves through std::exit and never reaches these lines; the
  // second file was made by the child under the same name.
  std::remove(a.c_str());
  std::remove(b.c_str());
}

}  // namespace
