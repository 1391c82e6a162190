// The L command: one line per entry with sizes, stowage, savings, date, time
// and checksum. Entry data is passed over by seeking, never read.
#include "archiver/frontend/listing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archiver/common/codepage.h"
#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"
#include "archiver/platform/console.h"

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
  // Each stored byte is one column, whatever its UTF-8 length.
  const size_t columns = strnlen(h.name, 12);
  std::snprintf(out, LISTING_LINE_SIZE,
                "%s%*s  %8ld  %s  %3d%%  %8ld  %2u %3s %02u  %2u:%02u%c  %04x\n",
                shown_entry(h.name, 12).text, static_cast<int>(12 - columns), "",
                static_cast<long>(h.file_length), stowage_name(stowage),
                savings_factor(h.stored_size, h.file_length), static_cast<long>(h.stored_size),
                day, month_name(month), year, hour, minute, half, static_cast<unsigned>(h.crc));
}

namespace {

// A JSON string's inside: quotes, backslashes and control bytes escaped.
std::string json_text(const std::string& utf8) {
  std::string out;
  for (const char c : utf8) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out += c;
    }
  }
  return out;
}

const char* method_word(unsigned stowage) {
  switch (stowage) {
    case STOWAGE_STORED_OLD:
    case STOWAGE_STORED:
      return "stored";
    case STOWAGE_PACKED:
      return "packed";
    case STOWAGE_SQUEEZED:
      return "squeezed";
    default:
      return "crunched";
  }
}

// The stamp in ISO 8601 as a JSON string, or null when the date and time
// words hold no real moment (a month 0 or 13, a 30 February, a 25th hour):
// a reader of the document must be able to parse every date it finds.
std::string json_stamp(unsigned date, unsigned time) {
  const unsigned year = (date >> 9) + 1980u, month = (date >> 5) & 0x0Fu, day = date & 0x1Fu;
  const unsigned hour = time >> 11u, minute = (time >> 5) & 0x3Fu, second = (time & 0x1Fu) * 2u;
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month < 1 || month > 12 || day < 1 ||
      day > DAYS[month - 1] + (month == 2 && leap ? 1u : 0u) || hour > 23 || minute > 59 ||
      second > 59) {
    return "null";
  }
  char text[32];
  std::snprintf(text, sizeof text, "\"%04u-%02u-%02uT%02u:%02u:%02u\"", year, month, day, hour,
                minute, second);
  return text;
}

std::string json_entry(const ArchiveHeader& h, unsigned stowage, int64_t offset) {
  const std::string name =
      json_text(dos_to_utf8(std::string(h.name, strnlen(h.name, NAME_FIELD_SIZE - 1))));
  char text[512];
  std::snprintf(text, sizeof text,
                "    {\"name\": \"%s\", \"stowage\": %u, \"method\": \"%s\", \"length\": %ld, "
                "\"stored_size\": %ld, \"savings_factor\": %d, "
                "\"date\": %s, \"crc\": \"%04x\", \"offset\": %lld}",
                name.c_str(), stowage, method_word(stowage), static_cast<long>(h.file_length),
                static_cast<long>(h.stored_size), savings_factor(h.stored_size, h.file_length),
                json_stamp(h.date, h.time).c_str(), static_cast<unsigned>(h.crc),
                static_cast<long long>(offset));
  return text;
}

}  // namespace

void list_entry(const ArchiveHeader& h) {
  char line[LISTING_LINE_SIZE];
  format_entry_line(h, current_stowage, line);
  std::fputs(line, console_results());
}

void list_archive() {
  std::FILE* out = console_results();
  const auto heading = [out] {
    std::fprintf(out, "Name          Length    Stowage    SF   Size now  Date       Time    CRC\n");
    std::fprintf(out, "============  ========  ========  ====  ========  =========  ======  ====\n");
  };
  // At the prompt the heading comes first; a batch run prints nothing as its
  // output for an archive that cannot be opened.
  if (!run_options.json && !run_options.batch) heading();
  open_archive(false);
  if (!run_options.json && run_options.batch) heading();
  bool first = true;
  if (run_options.json) std::fprintf(out, "{\"archive\": \"%s\", \"entries\": [", json_text(shown(archive_name).text).c_str());
  for_each_entry(archive_file, [&](const ArchiveHeader& h) {
    if (run_options.json) {
      std::fprintf(out, "%s\n%s", first ? "" : ",",
                   json_entry(h, last_header_code, last_header_offset).c_str());
      first = false;
    } else {
      list_entry(h);
    }
    file_seek(archive_file, h.stored_size, SEEK_CUR);
    return true;
  });
  if (run_options.json) std::fprintf(out, "%s]}\n", first ? "" : "\n");
  close_archive(false);
}
