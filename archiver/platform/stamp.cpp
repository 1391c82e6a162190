// DOS date and time words and the host's modification times (local time).
#include "archiver/platform/stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <initializer_list>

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

// Days from 1 Jan 1970 to the civil date (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The local zone's offset from UTC at the instant t, in seconds. localtime_r
// reads the zone once per process (mktime looks at the zone file again on
// every call, a system call a restored file).
bool offset_at(std::time_t t, long* offset) {
  struct tm local;
  if (::localtime_r(&t, &local) == nullptr) return false;
  *offset = local.tm_gmtoff;
  return true;
}

}  // namespace

bool instant_of_local_time(const CalendarTime& c, int64_t* when) {
  const int64_t wall = days_from_civil(c.year, c.month, c.day) * 86400 + c.hour * 3600 +
                       c.minute * 60 + c.second;
  // The offsets a day either side cover every zone's change at this time.
  long before = 0, after = 0;
  if (!offset_at(static_cast<std::time_t>(wall - 86400), &before) ||
      !offset_at(static_cast<std::time_t>(wall + 86400), &after)) {
    return false;
  }
  // Try the earlier offset (the larger one) first: it gives the first of two
  // instants with the same local time.
  const long first = before > after ? before : after;
  const long second = before > after ? after : before;
  for (long offset : {first, second}) {
    const std::time_t t = static_cast<std::time_t>(wall - offset);
    long actual = 0;
    if (!offset_at(t, &actual)) return false;
    if (actual == offset) {
      *when = static_cast<int64_t>(t);
      return true;
    }
  }
  // Skipped: the offset in force before the change.
  *when = wall - before;
  return true;
}

namespace {

// The modification time (access time kept) of the DOS words, for utimensat
// and futimens. False when the local time cannot be had.
bool stamp_times(uint16_t date, uint16_t time, struct timespec times[2]) {
  int64_t when = 0;
  if (!instant_of_local_time(dos_stamp_to_calendar(date, time), &when)) return false;
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<std::time_t>(when);
  times[1].tv_nsec = 0;
  return true;
}

}  // namespace

bool file_set_stamp(File* f, uint16_t date, uint16_t time) {
  struct timespec times[2];
  return file_flush(f) && stamp_times(date, time, times) && ::futimens(f->fd, times) == 0;
}
