// DOS date and time words (docs/format.md, "Dates and times") from and to
// calendar fields. The host calls live in stamp.cpp.
#pragma once

#include <cstdint>

struct CalendarTime {
  int year;    // e.g. 1986
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59
};

// The DOS words of a calendar time, seconds rounded down to even. Times before
// 1980 become 1 Jan 1980 00:00:00, times after 2107 become 31 Dec 2107 23:59:58.
void dos_stamp_from_calendar(const CalendarTime& t, uint16_t* date, uint16_t* time);

// The calendar time of DOS words. Fields out of range are brought into range
// (month and day 0 count as 1), so date 0 is 1 Jan 1980 and every word pair
// gives a valid time.
CalendarTime dos_stamp_to_calendar(uint16_t date, uint16_t time);

// The instant (seconds since 1970 UTC) whose local time is t, the zone read
// once per process. A local time skipped when the clocks go forward is read
// with the offset before the change; one that comes twice is the first.
// False when the host cannot give the zone's offsets.
bool instant_of_local_time(const CalendarTime& t, int64_t* when);
