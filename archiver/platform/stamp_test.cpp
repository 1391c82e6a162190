// DOS date and time words from and to calendar times, and file stamps.
#include "archiver/platform/stamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archiver/platform/names.h"
#include "archiver/platform/sources.h"

namespace {

TEST(DosStamp, FromCalendar) {
  const struct {
    const char* what;
    CalendarTime t;
    uint16_t date, time;
  } cases[] = {
      {"first day", {1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
      {"seconds round down to even", {1986, 3, 12, 14, 5, 59}, (6 << 9) | (3 << 5) | 12,
       (14 << 11) | (5 << 5) | 29},
      {"before 1980", {1975, 6, 6, 12, 0, 0}, 0x0021, 0x0000},
      {"last day", {2107, 12, 31, 23, 59, 58}, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {"after 2107", {2200, 3, 3, 3, 3, 3}, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t date = 1, time = 1;
    dos_stamp_from_calendar(c.t, &date, &time);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
}

TEST(DosStamp, ToCalendarKeepsFieldsInRange) {
  CalendarTime zero = dos_stamp_to_calendar(0, 0);  // an archive with no entries
  EXPECT_EQ(zero.year, 1980);
  EXPECT_EQ(zero.month, 1);
  EXPECT_EQ(zero.day, 1);
  EXPECT_EQ(zero.hour, 0);
  CalendarTime wild = dos_stamp_to_calendar(0xFFFF, 0xFFFF);
  EXPECT_EQ(wild.year, 2107);
  EXPECT_EQ(wild.month, 12);
  EXPECT_EQ(wild.day, 31);
  EXPECT_EQ(wild.hour, 23);
  EXPECT_EQ(wild.minute, 59);
  EXPECT_EQ(wild.second, 59);
}

// Words set through the open file come back when the file is looked at.
TEST(DosStamp, SetThenGetGivesTheSameWords) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kobstamp." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "f.txt").string();
  std::ofstream(path) << "x";
  const uint16_t pairs[][2] = {{0x0021, 0}, {(20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29},
                               {(41 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 15}};
  for (const auto& p : pairs) {
    File* f = file_open_update(path.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(file_set_stamp(f, p[0], p[1]));
    file_close(f);
    const SourceInfo info = source_info(path.c_str());
    EXPECT_EQ(info.date, p[0]);
    EXPECT_EQ(info.time, p[1]);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
