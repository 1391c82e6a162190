// DOS date and time words from and to calendar times, and file stamps.
#include "archiver/platform/stamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "archiver/platform/names.h"
#include "archiver/platform/sources.h"

namespace {

// Checks the conversions between DOS words, calendar fields and instants, and that a stamp set on
// an open file reads back unchanged. The plain conversions are compared with fixed values; the
// file test goes out through file_set_stamp and back through source_info, so it covers both
// directions of the local-time conversion. The LocalTime tests first set a zone rule through
// LocalZone, which makes their expected instants independent of the host's own zone.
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
    // Starting at 1 shows that the function writes both words, even where the expected time is 0.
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
  // All bits set gives month 15, hour 31, minute 63 and second 62, brought down to 12, 23, 59 and
  // 59. Year 127 and day 31 are already in range.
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
  // The process id keeps runs at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kobstamp." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "f.txt").string();
  std::ofstream(path) << "x";
  // The first DOS day, then 29 Feb 2000 23:59:58 and 15 Jun 2021 13:45:30. Starting from words
  // means the seconds are already even, so nothing is lost to rounding.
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

// The local zone set for one test, the old one back after it.
class LocalZone {
 public:
  // The old value is copied because setenv may invalidate the pointer from getenv. tzset must
  // follow each change, as localtime_r need not look at TZ again by itself.
  explicit LocalZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    // had_ keeps an unset TZ apart from one that was set, so that an unset one is removed again.
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// UTC+1, and UTC+2 from the last Sunday of March 02:00 to the last of October 03:00.
const char SUMMER_ZONE[] = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(LocalTime, InstantsAroundTheClockChanges) {
  // Must come before the first conversion, and stays in force until the test returns.
  LocalZone zone(SUMMER_ZONE);
  // The skipped 02:30 is read with the offset before the change, UTC+1, giving 01:30 UTC, which
  // clocks show as 03:30. In October 02:30 comes at 00:30 and again at 01:30 UTC; the first,
  // 1729989000, is expected, not 1729992600.
  const struct {
    const char* what;
    CalendarTime local;
    int64_t utc;
  } cases[] = {
      {"summer", {2024, 7, 15, 12, 0, 0}, 1721037600},
      {"winter", {2024, 1, 15, 11, 0, 0}, 1705312800},
      {"leap day", {2000, 2, 29, 12, 0, 0}, 951822000},
      {"last second before summer time", {2024, 3, 31, 1, 59, 58}, 1711846798},
      {"skipped hour read as summer time", {2024, 3, 31, 2, 30, 0}, 1711848600},
      {"first summer time", {2024, 3, 31, 3, 0, 0}, 1711846800},
      {"hour that comes twice: the first", {2024, 10, 27, 2, 30, 0}, 1729989000},
      {"first winter time after it", {2024, 10, 27, 3, 0, 0}, 1729994400},
      {"first DOS day", {1980, 1, 1, 0, 0, 0}, 315529200},
      {"last DOS second", {2107, 12, 31, 23, 59, 58}, 4354815598},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t when = 0;
    ASSERT_TRUE(instant_of_local_time(c.local, &when));
    EXPECT_EQ(when, c.utc);
  }
}

// Away from the changes, the same instant as the C library's mktime on every
// month of the DOS years.
TEST(LocalTime, AgreesWithMktimeAwayFromTheChanges) {
  LocalZone zone(SUMMER_ZONE);
  for (int year = 1980; year <= 2107; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // Spreads the fields without random numbers, so a failure repeats. The day stays within
      // 1..28 and so exists in every month; January 1980 gives day 2, 13:00:11.
      const CalendarTime c{year, month, 1 + (year * 7 + month) % 28, (year + month) % 24,
                           (year * 13) % 60, (month * 11) % 60};
      struct tm local = {};
      local.tm_year = c.year - 1900;
      local.tm_mon = c.month - 1;
      local.tm_mday = c.day;
      local.tm_hour = c.hour;
      local.tm_min = c.minute;
      local.tm_sec = c.second;
      // -1 lets mktime find out whether summer time applies; 0 would put the summer dates an hour
      // off.
      local.tm_isdst = -1;
      const std::time_t expected = std::mktime(&local);
      int64_t when = 0;
      ASSERT_TRUE(instant_of_local_time(c, &when));
      ASSERT_EQ(when, static_cast<int64_t>(expected)) << year << "-" << month << "-" << c.day << " " << c.hour;
    }
  }
}

}  // namespace
