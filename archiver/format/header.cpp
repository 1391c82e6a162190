// Entry headers: the 27-byte record, its reader (stray bytes, short headers,
// unknown codes) and its checked writer. Layout: docs/format.md, "Entry header".
#include "archiver/format/header.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archiver/common/fatal.h"
#include "archiver/common/run_state.h"  // archive_name, for the fatal messages
#include "archiver/common/shown_name.h"

unsigned char current_stowage = 0;
uint16_t newest_date = 0;
uint16_t newest_time = 0;

namespace {

// Shared by read_header and walk_to_end_mark, so both tolerate the same amount of garbage before a
// marker.
constexpr int MAX_STRAY_BYTES = 10;
constexpr unsigned char HIGHEST_STOWAGE = STOWAGE_CRUNCHED;

// Offsets within the record (the header from its byte 2 on).
constexpr int OFF_NAME = 0;
constexpr int OFF_STORED_SIZE = 13;
constexpr int OFF_DATE = 17;
constexpr int OFF_TIME = 19;
constexpr int OFF_CRC = 21;
constexpr int OFF_FILE_LENGTH = 23;
// These two checks tie the offsets to the record sizes: 23 + 4 is the full 27 bytes, and the short
// record ends exactly where file_length would begin.
static_assert(OFF_FILE_LENGTH + 4 == HEADER_RECORD_SIZE);
static_assert(OFF_FILE_LENGTH == SHORT_RECORD_SIZE);

// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  put16(p, static_cast<uint16_t>(u & 0xFFFF));
  put16(p + 2, static_cast<uint16_t>(u >> 16));
}

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int32_t get32(const unsigned char* p) {
  // The high half is widened to unsigned before the shift; as a promoted int, a value of 0x8000 or
  // more would be shifted into the sign bit.
  const uint32_t u = static_cast<uint32_t>(get16(p)) | (static_cast<uint32_t>(get16(p + 2)) << 16);
  return static_cast<int32_t>(u);
}

[[noreturn]] void length_error() { fatal_abort(archive_name, ": Archive length error"); }


}  // namespace

void header_encode(const ArchiveHeader& h, unsigned char out[HEADER_RECORD_SIZE]) {
  // The name up to its 0, then zeros to the end of the field.
  std::memset(out + OFF_NAME, 0, NAME_FIELD_SIZE);
  // Stops after 12 characters, so the 13th byte keeps the 0 from the memset even for a longer
  // name.
  for (int i = 0; i < NAME_FIELD_SIZE - 1 && h.name[i] != '\0'; ++i) {
    out[OFF_NAME + i] = static_cast<unsigned char>(h.name[i]);
  }
  put32(out + OFF_STORED_SIZE, h.stored_size);
  put16(out + OFF_DATE, h.date);
  put16(out + OFF_TIME, h.time);
  put16(out + OFF_CRC, h.crc);
  put32(out + OFF_FILE_LENGTH, h.file_length);
}

void header_decode(const unsigned char in[HEADER_RECORD_SIZE], ArchiveHeader* h) {
  std::memcpy(h->name, in + OFF_NAME, NAME_FIELD_SIZE);
  h->name[NAME_FIELD_SIZE - 1] = '\0';  // a field without its 0 is cut at 12 characters
  h->stored_size = get32(in + OFF_STORED_SIZE);
  h->date = get16(in + OFF_DATE);
  h->time = get16(in + OFF_TIME);
  h->crc = get16(in + OFF_CRC);
  h->file_length = get32(in + OFF_FILE_LENGTH);
}

int64_t last_header_offset = 0;
unsigned char last_header_code = 0;

int read_header(ArchiveHeader* h, File* archive) {
  if (archive == nullptr) return 0;
  // This return leaves current_stowage and *h as they were, so a caller must go by the result and
  // not by the code.
  if (file_at_end(archive)) return 0;
  int c = file_get(archive);
  int skipped = 0;
  while (c != ARCHIVE_MARKER) {
    // Tested before the next byte is read: ten stray bytes followed by a marker pass, an eleventh
    // stops the program. A stray 0x1A is taken for the marker.
    if (skipped == MAX_STRAY_BYTES) fatal_abort(archive_name, " is not an archive");
    if (file_at_end(archive)) length_error();
    c = file_get(archive);
    ++skipped;
  }
  // The marker has already been read, hence the - 1: a marker at byte 0 leaves the position at 1.
  last_header_offset = file_tell(archive) - 1;
  // A file that ends inside a header is a cut-short archive: nothing of the
  // partial record is trusted, and nothing beyond it is read.
  c = file_get(archive);
  if (c < 0) length_error();
  current_stowage = static_cast<unsigned char>(c);
  last_header_code = current_stowage;
  // The end mark has no record, so *h is not filled in.
  if (current_stowage == STOWAGE_END) return 0;

  unsigned char rec[HEADER_RECORD_SIZE] = {};
  if (current_stowage > HIGHEST_STOWAGE) {
    // One byte longer than the field and zeroed, so the name is terminated even when the field
    // holds no 0 or the file ends inside it.
    char name[NAME_FIELD_SIZE + 1] = {};
    file_read(archive, name, NAME_FIELD_SIZE);
    std::printf("Can't handle file %s in archive %s\n", shown_entry(name).text, shown(archive_name).text);
    std::printf("I think you need a newer version of WEX.\n");
    std::fflush(stdout);
    end_program(1);
  }
  // The short record lacks file_length. Its data is stored as is, so the stored size serves as the
  // length, and from here on the entry counts as an ordinary stored one.
  if (current_stowage == STOWAGE_STORED_OLD) {
    if (file_read(archive, rec, SHORT_RECORD_SIZE) != SHORT_RECORD_SIZE) length_error();
    header_decode(rec, h);
    current_stowage = STOWAGE_STORED;
    h->file_length = h->stored_size;
  } else {
    if (file_read(archive, rec, HEADER_RECORD_SIZE) != HEADER_RECORD_SIZE) length_error();
    header_decode(rec, h);
  }
  // A negative size would lead back into the archive instead of on to the next header.
  if (h->stored_size < 0) length_error();
  return 1;
}

bool next_header_is_plain(File* archive) {
  const int64_t at = file_tell(archive);
  unsigned char b[2 + HEADER_RECORD_SIZE] = {};
  // Up to 29 bytes, a marker, a code and a full record; near the end of the file fewer arrive, and
  // the checks below work from got.
  const size_t got = file_read(archive, b, sizeof b);
  // Back by SEEK_CUR: within the buffer, no system call.
  if (!file_seek(archive, at - file_tell(archive), SEEK_CUR)) return false;
  if (got == 0) return true;
  // Stricter than read_header about stray bytes: even one before the marker gives false.
  if (got < 2 || b[0] != ARCHIVE_MARKER || b[1] > HIGHEST_STOWAGE) return false;
  if (b[1] == STOWAGE_END) return true;
  const int record = b[1] == STOWAGE_STORED_OLD ? SHORT_RECORD_SIZE : HEADER_RECORD_SIZE;
  if (got < static_cast<size_t>(2 + record)) return false;
  ArchiveHeader h;
  // For a short record the bytes decoded as file_length belong to whatever follows it; only
  // stored_size is used here.
  header_decode(b + 2, &h);
  return h.stored_size >= 0;
}

void write_header(const ArchiveHeader& h, File* archive) {
  unsigned char out[2 + HEADER_RECORD_SIZE];
  out[0] = ARCHIVE_MARKER;
  // The full record is written whatever the code. An entry read with code 1 has current_stowage 2
  // by then, which matches that layout.
  out[1] = current_stowage;
  size_t n = 2;
  if (current_stowage != STOWAGE_END) {
    header_encode(h, out + 2);
    n += HEADER_RECORD_SIZE;
  }
  if (!file_write(archive, out, n)) stop_archive_write_fail();
  if (current_stowage == STOWAGE_END) return;
  // The time decides only between equal dates; compared on its own, a late hour on an older day
  // would win.
  if (h.date > newest_date || (h.date == newest_date && h.time > newest_time)) {
    newest_date = h.date;
    newest_time = h.time;
  }
}

void write_end_mark(File* archive) {
  current_stowage = STOWAGE_END;
  // Never reaches the disk: with code 0 write_header stops after two bytes and leaves the newest
  // stamp alone.
  ArchiveHeader none{};
  write_header(none, archive);
}

bool walk_to_end_mark(File* archive, int64_t* rewritten_size) {
  int64_t size = 0;
  bool complete = false;
  const int64_t file_length = file_size(archive);
  if (!file_seek(archive, 0, SEEK_SET)) return false;
  for (;;) {
    int c = file_get(archive);
    // Stray bytes are passed over but not added to size, since size counts just headers, data and
    // the end mark.
    for (int skipped = 0; c != ARCHIVE_MARKER && c >= 0 && skipped < MAX_STRAY_BYTES; ++skipped) {
      c = file_get(archive);
    }
    if (c != ARCHIVE_MARKER) break;
    const int code = file_get(archive);
    if (code == STOWAGE_END) {
      complete = true;
      size += 2;
      break;
    }
    if (code < 0 || code > HIGHEST_STOWAGE) break;
    unsigned char rec[HEADER_RECORD_SIZE] = {};
    const size_t want = code == STOWAGE_STORED_OLD ? SHORT_RECORD_SIZE : HEADER_RECORD_SIZE;
    if (file_read(archive, rec, want) != want) break;
    ArchiveHeader h;
    header_decode(rec, &h);
    if (code == STOWAGE_STORED_OLD) h.file_length = h.stored_size;
    // The sum is 64-bit, so a large stored size can't wrap round and pass the check.
    if (h.stored_size < 0 || file_tell(archive) + h.stored_size > file_length) break;
    // Counts a full header even for code 1: such an entry with 3 data bytes takes 28 bytes now and
    // 32 when written again.
    size += 2 + HEADER_RECORD_SIZE + h.stored_size;
    if (!file_seek(archive, h.stored_size, SEEK_CUR)) break;
  }
  if (!file_seek(archive, 0, SEEK_SET)) return false;
  // An incomplete archive leaves *rewritten_size untouched.
  if (complete && rewritten_size != nullptr) *rewritten_size = size;
  return complete;
}
