// DOS date and time words and the host's modification times (local time).
#include "archiver/platform/stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "archiver/platform/names.h"

namespace {

constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = 2107;

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void dos_stamp_from_calendar(const CalendarTime& t, uint16_t* date, uint16_t* time) {
  CalendarTime c = t;
  if (c.year < FIRST_YEAR) {
    c = {FIRST_YEAR, 1, 1, 0, 0, 0};
  } else if (c.year > LAST_YEAR) {
    c = {LAST_YEAR, 12, 31, 23, 59, 58};
  }
  *date = static_cast<uint16_t>(((c.year - FIRST_YEAR) << 9) | (clamp(c.month, 1, 12) << 5) |
                                clamp(c.day, 1, 31));
  *time = static_cast<uint16_t>((clamp(c.hour, 0, 23) << 11) | (clamp(c.minute, 0, 59) << 5) |
                                (clamp(c.second, 0, 59) / 2));
}

CalendarTime dos_stamp_to_calendar(uint16_t date, uint16_t time) {
  CalendarTime c;
  c.year = FIRST_YEAR + (date >> 9);
  c.month = clamp((date >> 5) & 0x0F, 1, 12);
  c.day = clamp(date & 0x1F, 1, 31);
  c.hour = clamp(time >> 11, 0, 23);
  c.minute = clamp((time >> 5) & 0x3F, 0, 59);
  c.second = clamp((time & 0x1F) * 2, 0, 59);
  return c;
}

namespace {

// The modification time (access time kept) of the DOS words, for utimensat
// and futimens. False when the local time does not exist.
bool stamp_times(uint16_t date, uint16_t time, struct timespec times[2]) {
  CalendarTime c = dos_stamp_to_calendar(date, time);
  struct tm local = {};
  local.tm_year = c.year - 1900;
  local.tm_mon = c.month - 1;
  local.tm_mday = c.day;
  local.tm_hour = c.hour;
  local.tm_min = c.minute;
  local.tm_sec = c.second;
  local.tm_isdst = -1;
  std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return false;
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  return true;
}

}  // namespace

bool file_set_stamp(File* f, uint16_t date, uint16_t time) {
  struct timespec times[2];
  return file_flush(f) && stamp_times(date, time, times) && ::futimens(f->fd, times) == 0;
}
