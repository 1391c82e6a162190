// Entry headers read and written byte for byte, and the reader's stops.
#include "archiver/format/header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/common/run_state.h"

namespace {

// Built by hand rather than with header_encode, so the expected bytes don't depend on the code
// under test.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A header as it lies on disk: marker, code, 13-byte name field, sizes, stamp, crc.
std::string disk_header(int code, const std::string& name, uint32_t stored, unsigned date,
                        unsigned time, unsigned crc, uint32_t length) {
  // Shorter names are padded with zeros; a name of 13 characters fills the field and leaves no
  // terminating 0.
  std::string field = name;
  field.resize(13, '\0');
  std::string h = std::string("\x1A") + static_cast<char>(code) + field + le32(stored) +
                  le16(date) + le16(time) + le16(crc);
  // Code 1 has no length field, so its header is 25 bytes instead of 29.
  if (code != 1) h += le32(length);
  return h;
}

// A file holding bytes, open for reading; removed when done.
class ByteFile {
 public:
  explicit ByteFile(const std::string& bytes) {
    char tmpl[] = "/tmp/kobhdr.XXXXXX";
    // mkstemp replaces the X's in tmpl with the real name, so path_ can be set only after this
    // call.
    int fd = ::mkstemp(tmpl);
    path_ = tmpl;
    if (fd >= 0) {
      // Plain system calls put the bytes in place, so the reader's input does not rely on the
      // archiver's own writing.
      if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) path_.clear();
      ::close(fd);
    }
    file_ = file_open_read(path_.c_str());
  }
  ~ByteFile() {
    if (file_ != nullptr) file_close(file_);
    std::remove(path_.c_str());
  }
  File* file() const { return file_; }

 private:
  std::string path_;
  File* file_ = nullptr;
};

class HeaderTest : public ::testing::Test {
 protected:
  // The fatal messages print archive_name, and the death tests match T.WEX in them.
  void SetUp() override { std::strcpy(archive_name, "T.WEX"); }
};

// MS-DOS packing: years since 1980, month, day. 6 << 9 is 1986 and the sum is 0x0C6C.
constexpr unsigned DATE = (6 << 9) | (3 << 5) | 12;  // 12 March 1986
// Hours, minutes and two-second units, so this is 14:05:14, or 0x70A7.
constexpr unsigned TIME = (14 << 11) | (5 << 5) | 7;

TEST_F(HeaderTest, ReadsEveryFullHeaderCode) {
  for (int code = 2; code <= 6; ++code) {
    SCOPED_TRACE(code);
    // Four data bytes behind a stored size of 800 are enough, because read_header never checks
    // that the data is there.
    ByteFile f(disk_header(code, "README.TXT", 800, DATE, TIME, 0x1A2B, 1234) + "DATA");
    ArchiveHeader h;
    ASSERT_EQ(read_header(&h, f.file()), 1);
    EXPECT_EQ(current_stowage, code);
    EXPECT_STREQ(h.name, "README.TXT");
    EXPECT_EQ(h.stored_size, 800);
    EXPECT_EQ(h.date, DATE);
    EXPECT_EQ(h.time, TIME);
    EXPECT_EQ(h.crc, 0x1A2B);
    EXPECT_EQ(h.file_length, 1234);
    // Marker and code plus the 27-byte record: the file stands at the first data byte.
    EXPECT_EQ(file_tell(f.file()), 29);
  }
}

TEST_F(HeaderTest, ShortHeaderOfCodeOneReadsAsStored) {
  ByteFile f(disk_header(1, "OLD.TXT", 3, DATE, TIME, 0xBEEF, 0) + "abc");
  ArchiveHeader h;
  ASSERT_EQ(read_header(&h, f.file()), 1);
  EXPECT_EQ(current_stowage, STOWAGE_STORED);
  EXPECT_EQ(h.stored_size, 3);
  EXPECT_EQ(h.file_length, 3);
  EXPECT_EQ(h.crc, 0xBEEF);
  EXPECT_EQ(file_tell(f.file()), 25);
  // Reading a full 27-byte record here would have swallowed the data, so the next byte proves that
  // the short one was used.
  EXPECT_EQ(file_get(f.file()), 'a');
}

// Inputs that read as "no more entries" on the first call.
TEST_F(HeaderTest, EndsWithoutEntry) {
  // The end marks give their length explicitly, because a string built from the bare literal would
  // stop at the 0 byte.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"end mark", std::string("\x1A\0", 2)},
      {"empty file", ""},
      {"end mark after ten stray bytes", std::string(10, 'x') + std::string("\x1A\0", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteFile f(c.bytes);
    ArchiveHeader h;
    // A value that no header here carries, so finding STOWAGE_END afterwards shows that the call
    // set it.
    current_stowage = 9;
    EXPECT_EQ(read_header(&h, f.file()), 0);
    // On an empty file read_header returns before it touches current_stowage, which therefore
    // stays 9.
    if (!c.bytes.empty()) {
      EXPECT_EQ(current_stowage, STOWAGE_END);
    }
  }
  ArchiveHeader h;
  EXPECT_EQ(read_header(&h, nullptr), 0);
}

TEST_F(HeaderTest, TenStrayBytesBetweenEntriesAreSkipped) {
  ByteFile f(disk_header(2, "A", 1, DATE, TIME, 0, 1) + "x" + std::string(10, '\xFF') +
             disk_header(3, "B", 0, DATE, TIME, 0, 0));
  ArchiveHeader h;
  ASSERT_EQ(read_header(&h, f.file()), 1);
  // Needed to step over A's data byte. Left in place, the x would count as an eleventh stray byte
  // and stop the program.
  file_seek(f.file(), h.stored_size, SEEK_CUR);
  ASSERT_EQ(read_header(&h, f.file()), 1);
  EXPECT_STREQ(h.name, "B");
  EXPECT_EQ(current_stowage, 3);
  EXPECT_EQ(read_header(&h, f.file()), 0);  // the data of the last entry ends the file
}

TEST_F(HeaderTest, NameFieldWithoutItsZeroIsCutAtTwelve) {
  ByteFile f(disk_header(2, "ABCDEFGHIJKLM", 0, DATE, TIME, 0, 0));
  ArchiveHeader h;
  ASSERT_EQ(read_header(&h, f.file()), 1);
  EXPECT_STREQ(h.name, "ABCDEFGHIJKL");
}

using HeaderDeathTest = HeaderTest;

TEST_F(HeaderDeathTest, DamagedArchivesStopTheProgram) {
  // A full 29-byte header. Cut to 20 bytes it ends inside the record, and the short one cut to 24
  // lacks a single byte. The negative size 0xFFFFFFE3 is -29, which would lead from the end of
  // that header back to its own marker and so round again for ever.
  const std::string full = disk_header(2, "A.TXT", 5, DATE, TIME, 0, 5);
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"eleven stray bytes", std::string(11, 'x') + full, "^\nABORT: T\\.WEX  is not an archive\n$"},
      {"end of file after stray bytes", "abc", "^\nABORT: T\\.WEX : Archive length error\n$"},
      {"end of file after the marker", "\x1A", "^\nABORT: T\\.WEX : Archive length error\n$"},
      {"end of file inside the record", full.substr(0, 20), ": Archive length error\n$"},
      {"end of file inside a short record", disk_header(1, "A", 0, 0, 0, 0, 0).substr(0, 24),
       ": Archive length error\n$"},
      {"negative stored size", disk_header(2, "A", 0xFFFFFFE3u, 0, 0, 0, 0),
       ": Archive length error\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The statement runs in a child process. If read_header returns, the child exits with 0 and
    // the test fails, as 1 is expected.
    EXPECT_EXIT(
        {
          ByteFile f(c.bytes);
          ArchiveHeader h;
          read_header(&h, f.file());
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

TEST_F(HeaderDeathTest, CodeAboveSixIsRefused) {
  // The first code above the known ones and the highest a byte can hold. The refusal is printed to
  // stdout while EXPECT_EXIT matches stderr, so the pattern is empty and the exit code decides.
  for (int code : {7, 255}) {
    SCOPED_TRACE(code);
    EXPECT_EXIT(
        {
          ByteFile f(disk_header(code, "NEW.XYZ", 0, 0, 0, 0, 0));
          ArchiveHeader h;
          read_header(&h, f.file());
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
  }
}

// Writes through a real file and gives back what landed on disk.
class WrittenFile {
 public:
  WrittenFile() {
    char tmpl[] = "/tmp/kobhdw.XXXXXX";
    int fd = ::mkstemp(tmpl);
    // mkstemp only reserves the name; file_create opens the path itself.
    if (fd >= 0) ::close(fd);
    path_ = tmpl;
    file_ = file_create(path_.c_str());
  }
  ~WrittenFile() {
    file_close(file_);
    std::remove(path_.c_str());
  }
  File* file() const { return file_; }
  std::string bytes() {
    // Closed first so that buffered bytes are on disk before they are read back. No more can be
    // written through this object afterwards, so call it once, after the last write.
    file_close(file_);
    file_ = nullptr;
    std::string out;
    FILE* f = std::fopen(path_.c_str(), "rb");
    for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    if (f != nullptr) std::fclose(f);
    return out;
  }

 private:
  std::string path_;
  File* file_ = nullptr;
};

ArchiveHeader record(const char* name, int32_t stored, uint16_t date, uint16_t time, uint16_t crc,
                     int32_t length) {
  ArchiveHeader h;
  std::memset(&h, 0x55, sizeof h);  // bytes behind the name's 0 must not reach the disk
  // Unchecked copy: name may have at most 12 characters.
  std::strcpy(h.name, name);
  h.stored_size = stored;
  h.date = date;
  h.time = time;
  h.crc = crc;
  h.file_length = length;
  return h;
}

TEST_F(HeaderTest, WritesTheDiskLayoutForEveryCode) {
  // Code 1 is left out because write_header writes the full record, while disk_header builds the
  // short one for that code.
  for (int code = 2; code <= 6; ++code) {
    SCOPED_TRACE(code);
    WrittenFile w;
    current_stowage = static_cast<unsigned char>(code);
    write_header(record("README.TXT", 800, DATE, TIME, 0x1A2B, 0x01020304), w.file());
    EXPECT_EQ(w.bytes(), disk_header(code, "README.TXT", 800, DATE, TIME, 0x1A2B, 0x01020304));
  }
}

TEST_F(HeaderTest, EncodeAndDecodeAreLittleEndianAndInverse) {
  // The bytes within each number differ, so a swapped or misplaced one shows: 0xA1B2 must land as
  // B2 A1.
  ArchiveHeader h = record("X", 0x11223344, 0xA1B2, 0xC3D4, 0xE5F6, 0x7F8E9DAC);
  unsigned char out[HEADER_RECORD_SIZE];
  header_encode(h, out);
  // The code passed here doesn't matter as long as it isn't 1, since substr(2) drops the marker
  // and the code.
  const std::string expected = disk_header(2, "X", 0x11223344, 0xA1B2, 0xC3D4, 0xE5F6, 0x7F8E9DAC);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), expected.substr(2));
  ArchiveHeader back;
  header_decode(out, &back);
  EXPECT_STREQ(back.name, "X");
  EXPECT_EQ(back.stored_size, 0x11223344);
  EXPECT_EQ(back.date, 0xA1B2);
  EXPECT_EQ(back.time, 0xC3D4);
  EXPECT_EQ(back.crc, 0xE5F6);
  EXPECT_EQ(back.file_length, 0x7F8E9DAC);
}

TEST_F(HeaderTest, EndMarkIsTwoBytesAndLeavesTheNewestStamp) {
  WrittenFile w;
  newest_date = 0x1234;
  newest_time = 0x5678;
  current_stowage = STOWAGE_END;
  // The highest possible stamp would replace the newest one if the end mark were counted as an
  // entry.
  write_header(record("IGNORED", 1, 0xFFFF, 0xFFFF, 0, 1), w.file());
  EXPECT_EQ(w.bytes(), std::string("\x1A\0", 2));
  EXPECT_EQ(newest_date, 0x1234);
  EXPECT_EQ(newest_time, 0x5678);
}

TEST_F(HeaderTest, NewestStampIsTheLatestWrittenInEitherOrder) {
  // 0x7800 and 0x8800. The second has its top bit set, so it ranks as later only in an unsigned
  // comparison.
  const uint16_t three_pm = 15 << 11, five_pm = 17 << 11;
  for (bool later_first : {false, true}) {
    SCOPED_TRACE(later_first);
    WrittenFile w;
    newest_date = newest_time = 0;
    current_stowage = STOWAGE_STORED;
    write_header(record("A", 0, DATE, later_first ? five_pm : three_pm, 0, 0), w.file());
    write_header(record("B", 0, DATE, later_first ? three_pm : five_pm, 0, 0), w.file());
    EXPECT_EQ(newest_date, DATE);
    EXPECT_EQ(newest_time, 0x8800);
  }
  // A later date wins over a later time.
  WrittenFile w;
  newest_date = newest_time = 0;
  // current_stowage is still STOWAGE_STORED from the loop; with the end code neither stamp would
  // be recorded.
  write_header(record("A", 0, DATE + 1, 0, 0, 0), w.file());
  write_header(record("B", 0, DATE, five_pm, 0, 0), w.file());
  EXPECT_EQ(newest_date, DATE + 1);
  EXPECT_EQ(newest_time, 0);
}

TEST_F(HeaderDeathTest, FailedWriteStops) {
  // On Linux each write to /dev/full fails with "No space left on device". The flush makes the
  // file fail before write_header is called, which must then stop the program with that reason.
  // Exit code 2 marks a system where the device can't be opened, and 0 a write_header that
  // returned.
  EXPECT_EXIT(
      {
        File* full = file_open_device("/dev/full");
        if (full == nullptr) std::exit(2);
        file_put(full, 0);
        file_flush(full);  // fails: the failure is sticky
        current_stowage = STOWAGE_STORED;
        write_header(record("A", 0, 0, 0, 0, 0), full);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "^\nABORT: T\\.WEX : Write fail \\(disk full\\?\\): No space left on device\n$");
}

}  // namespace
