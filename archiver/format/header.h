// Entry headers of a WEX archive: the on-disk record and its reader and writer.
// Byte layout: docs/format.md, "Entry header".
#pragma once

#include <cstdint>

#include "archiver/platform/file.h"

constexpr unsigned char ARCHIVE_MARKER = 0x1A;
constexpr int NAME_FIELD_SIZE = 13;      // 12 characters and the terminating 0
constexpr int HEADER_RECORD_SIZE = 27;   // name .. file_length
constexpr int SHORT_RECORD_SIZE = 23;    // name .. crc (stowage 1)

// Stowage codes.
constexpr unsigned char STOWAGE_END = 0;
constexpr unsigned char STOWAGE_STORED_OLD = 1;
constexpr unsigned char STOWAGE_STORED = 2;
constexpr unsigned char STOWAGE_PACKED = 3;
constexpr unsigned char STOWAGE_SQUEEZED = 4;
constexpr unsigned char STOWAGE_CRUNCHED_PLAIN = 5;
constexpr unsigned char STOWAGE_CRUNCHED = 6;

// One header in memory, fields as on disk from offset 2 on. Sizes are signed
// 32-bit and never negative.
struct ArchiveHeader {
  char name[NAME_FIELD_SIZE];
  int32_t stored_size;
  uint16_t date;
  uint16_t time;
  uint16_t crc;
  int32_t file_length;
};

// Method code of the entry last read, or of the header about to be written.
extern unsigned char current_stowage;
// Newest (date, time) written by write_header since the archive was opened for update.
extern uint16_t newest_date;
extern uint16_t newest_time;

// Packs the record into its 27 on-disk bytes, and back.
void header_encode(const ArchiveHeader& h, unsigned char out[HEADER_RECORD_SIZE]);
void header_decode(const unsigned char in[HEADER_RECORD_SIZE], ArchiveHeader* h);

// Reads the next header into *h and sets current_stowage. Returns 1 for an
// entry (file then at its data), 0 at the end mark, the end of the file or with
// no file. Stops the program on stray bytes and on codes above 6.
int read_header(ArchiveHeader* h, File* archive);
// True when read_header, called now, would return without stopping the
// program and without a word: at the end of the file, or at a marker
// followed by a known code and its whole record with a size not negative.
// Reads ahead, and leaves the file where it was.
bool next_header_is_plain(File* archive);
// Calls visit(h) with the header of each entry from the archive's current
// place up to its end mark or end: the one walk of the headers that L, A, X,
// D and U share (T has a reader of its own that resynchronises). visit leaves
// the file behind the entry's data (read, skipped or copied) and returns false
// to end the walk there.
template <class Visit>
void for_each_entry(File* archive, Visit visit) {
  ArchiveHeader h;
  while (read_header(&h, archive) == 1) {
    if (!visit(h)) return;
  }
}

// Where the last header that read_header found begins (its marker byte), and
// its code as stored (1 stays 1 here, where current_stowage says 2).
extern int64_t last_header_offset;
extern unsigned char last_header_code;

// Writes the marker, current_stowage and (unless it is 0) the record; updates
// newest_date/newest_time. Stops the program through fatal_abort when the write fails.
void write_header(const ArchiveHeader& h, File* archive);

// Writes the end mark (the marker and code 0); sets current_stowage to 0.
// Stops the program through fatal_abort when the write fails.
void write_end_mark(File* archive);

// Walks the headers from the start of the file without stopping the program
// and leaves the file at its start. True when the walk meets the end mark
// (the archive is complete); *rewritten_size is then the archive's size as an
// update writes it again, every entry with a full header.
bool walk_to_end_mark(File* archive, int64_t* rewritten_size);
