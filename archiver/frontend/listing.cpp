// The L command: one line per entry with sizes, stowage, savings, date, time
// and checksum. Entry data is passed over by seeking, never read.
#include "archiver/frontend/listing.h"

#include <cstdio>

#include "archiver/common/shown_name.h"

#include "archiver/frontend/lifecycle.h"
#include "archiver/frontend/operations.h"

namespace {

constexpr int LOWEST_SF = -999;  // keeps the column at four characters

const char* stowage_name(unsigned stowage) {
  switch (stowage) {
    case STOWAGE_STORED_OLD:
    case STOWAGE_STORED:
      return "   --   ";
    case STOWAGE_PACKED:
      return " Packed ";
    case STOWAGE_SQUEEZED:
      return "Squeezed";
    case STOWAGE_CRUNCHED_PLAIN:
      return "crunched";
    case STOWAGE_CRUNCHED:
      return "Crunched";
    default:
      return "Unknown!";
  }
}

constexpr const char* MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* month_name(unsigned month) {
  return month >= 1 && month <= 12 ? MONTH_NAMES[month - 1] : "???";
}

}  // namespace

int savings_factor(int32_t stored_size, int32_t file_length) {
  if (file_length == 0) return 0;
  // 64 bits: stored_size * 100 passes 32 bits from 21,474,837 bytes on.
  const int64_t sf = 100 - static_cast<int64_t>(stored_size) * 100 / file_length;
  return sf < LOWEST_SF ? LOWEST_SF : static_cast<int>(sf);
}

void format_entry_line(const ArchiveHeader& h, unsigned stowage, char* out) {
  const unsigned day = h.date & 0x1F;
  const unsigned month = (h.date >> 5) & 0x0F;
  const unsigned year = ((h.date >> 9) + 80) % 100;
  unsigned hour = h.time >> 11;
  const unsigned minute = (h.time >> 5) & 0x3F;
  char half = 'a';
  if (hour > 12) {
    hour -= 12;
    half = 'p';
  }
  std::snprintf(out, LISTING_LINE_SIZE,
                "%-12.12s  %8ld  %s  %3d%%  %8ld  %2u %3s %02u  %2u:%02u%c  %04x\n",
                shown(h.name).text,  // at most 12 characters
                static_cast<long>(h.file_length), stowage_name(stowage),
                savings_factor(h.stored_size, h.file_length), static_cast<long>(h.stored_size),
                day, month_name(month), year, hour, minute, half, static_cast<unsigned>(h.crc));
}

void list_entry(const ArchiveHeader& h) {
  char line[LISTING_LINE_SIZE];
  format_entry_line(h, current_stowage, line);
  std::fputs(line, stdout);
}

void list_archive() {
  std::printf("Name          Length    Stowage    SF   Size now  Date       Time    CRC\n");
  std::printf("============  ========  ========  ====  ========  =========  ======  ====\n");
  open_archive(false);
  ArchiveHeader h;
  while (read_header(&h, archive_file)) {
    list_entry(h);
    file_seek(archive_file, h.stored_size, SEEK_CUR);
  }
  close_archive(false);
}
