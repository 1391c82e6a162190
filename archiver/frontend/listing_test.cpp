// Listing lines: columns, stowage names, savings factor, dates and times.
#include "archiver/frontend/listing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The years since 1980 sit above bit 8, the month in bits 5 to 8 and the day in bits 0 to 4, so 12
// March 1986 gives 6 * 512 + 3 * 32 + 12 = 3180. Year 2107, an offset of 127, is the last that
// fits 16 bits.
constexpr uint16_t date_of(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are halved to fit the low five bits, so 58 is kept as 29 and an odd second is lost;
// 14:05:00 gives 14 * 2048 + 5 * 32 = 28832.
constexpr uint16_t time_of(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// Zeroing comes first so that header fields no case sets hold known values; the name must fit its
// field with the closing 0.
ArchiveHeader entry(const char* name, int32_t length, int32_t stored, uint16_t date, uint16_t time,
                    uint16_t crc) {
  ArchiveHeader h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.name, name);
  h.file_length = length;
  h.stored_size = stored;
  h.date = date;
  h.time = time;
  h.crc = crc;
  return h;
}

TEST(ListingLine, MatchesTheColumns) {
  const struct {
    const char* what;
    ArchiveHeader h;
    unsigned stowage;
    const char* line;
  } cases[] = {
      {"squeezed example", entry("README.TXT", 1234, 800, date_of(1986, 3, 12), time_of(14, 5, 0), 0x1A2B), 4,
       "README.TXT        1234  Squeezed   36%       800  12 Mar 86   2:05p  1a2b\n"},
      {"midnight", entry("A", 5, 5, date_of(1990, 1, 1), time_of(0, 0, 58), 0), 2,
       "A                    5     --       0%         5   1 Jan 90   0:00a  0000\n"},
      {"noon", entry("A", 5, 5, date_of(1990, 12, 31), time_of(12, 30, 0), 0xffff), 3,
       "A                    5   Packed     0%         5  31 Dec 90  12:30a  ffff\n"},
      {"hour 23, year 2000", entry("B.C", 5, 5, date_of(2000, 7, 4), time_of(23, 59, 0), 0xabc), 6,
       "B.C                  5  Crunched    0%         5   4 Jul 00  11:59p  0abc\n"},
      {"larger than its length", entry("GROWN", 100, 104, date_of(1980, 2, 9), 0, 1), 4,
       "GROWN              100  Squeezed   -4%       104   9 Feb 80   0:00a  0001\n"},
      {"3 bytes in 2", entry("SMALL", 3, 2, date_of(2107, 6, 15), time_of(13, 0, 0), 2), 5,
       "SMALL                3  crunched   34%         2  15 Jun 07   1:00p  0002\n"},
      {"empty file", entry("EMPTY", 0, 0, date_of(1999, 11, 30), time_of(9, 9, 0), 0), 2,
       "EMPTY                0     --       0%         0  30 Nov 99   9:09a  0000\n"},
      {"unknown code, month 0", entry("M0", 1, 1, 0, 0, 0), 9,
       "M0                   1  Unknown!    0%         1   0 ??? 80   0:00a  0000\n"},
      {"month 13", entry("M13", 1, 1, static_cast<uint16_t>((13 << 5) | 1), 0, 0), 2,
       "M13                  1     --       0%         1   1 ??? 80   0:00a  0000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char line[LISTING_LINE_SIZE];
    format_entry_line(c.h, c.stowage, line);
    EXPECT_STREQ(line, c.line);
  }
}

// The quotient is truncated before the subtraction: 2 * 100 / 3 is 66, which gives 34, not 33. For
// 30000000 the product is 3000000000, above the signed 32-bit limit, so it needs a wider type.
TEST(ListingLine, SavingsFactor) {
  const struct {
    int32_t stored, length;
    int sf;
  } cases[] = {
      {800, 1234, 36},
      {104, 100, -4},
      {2, 3, 34},
      {0, 0, 0},              // an empty file: no division
      {5, 0, 0},
      {30000000, 40000000, 25},  // the product passes 32 bits
      {2147483647, 2147483647, 0},
      {100000, 1, -999},      // the column keeps its width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << "/" << c.length);
    EXPECT_EQ(savings_factor(c.stored, c.length), c.sf);
  }
}

}  // namespace
