// LZW crunch encoder over a crunch table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/packing/crunch_table.h"
#include "archiver/packing/pack_stops.h"
#include "archiver/platform/file.h"

constexpr size_t CRUNCH_HOLD_SIZE = 64 * 1024;

// One encoder's state and workspaces, about 2.3 MiB. All zero (but table
// and stops) is a sound start; crunch_start readies it for each stream.
//
// Pairs are looked up through an index kept beside the table: the table's
// slot rules still place every entry, the index only finds an entry in one
// step where its chain would take several. While the table grows the index
// is a small hash of the pairs added so far, which stays in the first-level
// cache; once the table is full and much of the stream is left, the pairs
// are also put into a direct index over every possible pair, where a lookup
// is one load.
struct CrunchEncoder {
  static constexpr unsigned BUCKET_BITS = 13;
  static constexpr unsigned BUCKETS = 1u << BUCKET_BITS;
  static constexpr size_t CODE_BLOCK = 8192;

  CrunchTable* table;
  const PackStops* stops;
  int32_t size;  // bytes of codes written since crunch_start (32 bits, as the header's size)
  uint16_t current_code;
  bool first_byte;
  bool direct_filled;
  bool holding;
  bool counting;  // codes are only counted, not laid out nor written
  bool pairs_marked;  // pair_state is set for the full table
  bool singles;       // counting takes strings of one and two bytes many at a time
  unsigned added_count;
  unsigned filled_count;
  unsigned longest;  // bytes of the longest string in the table
  // Of each code in the table, the bytes of its string.
  uint16_t code_length[CRUNCH_TABLE_SIZE];
  size_t held_len;
  // Cells (key << 12 | slot) of the pairs added since crunch_start.
  uint32_t added_cell[CRUNCH_NEW_ENTRIES];
  // The hash: buckets of two cells, a bucket one 64-bit word; and the
  // buckets filled, so that the next start clears only them.
  uint64_t pair_bucket[BUCKETS];
  uint16_t filled_bucket[CRUNCH_NEW_ENTRIES];
  // The direct index: slot of every pair of the full table by its key.
  uint16_t pair_direct[CRUNCH_TABLE_SIZE << 8];
  // Codes waiting to be laid out and written.
  uint16_t pending_code[CODE_BLOCK];
  unsigned char code_bytes[CODE_BLOCK * 3 / 2 + 2 + 8];  // and the last eight-byte store's room
  // The stream held in memory after crunch_hold, while it fits.
  unsigned char held[CRUNCH_HOLD_SIZE];
  // Of the full table, for each string of two bytes a, b, at b << 8 | a:
  // PAIR_IN when the string is in the table, with PAIR_EXTENDED when a
  // longer string extends it too, else 0. Most strings of dense data end
  // after one or two bytes, and this tells so in one load.
  uint8_t pair_state[256 * 256];
};

// The encoder of the calls below that name none (over shared_crunch_table,
// the program's stops); crunched_size stands for its size.
extern CrunchEncoder shared_crunch_encoder;
inline int32_t& crunched_size = shared_crunch_encoder.size;

void crunch_start(CrunchEncoder& e);
// Puts n bytes of the stream; their codes are written before it returns. A
// failed write to destination (null: only counted) ends through the
// encoder's temp_write_fail.
void crunch_block(CrunchEncoder& e, const unsigned char* p, size_t n, File* destination);

// After crunch_start, before the first byte: the stream is kept in memory
// instead of written while it fits in CRUNCH_HOLD_SIZE bytes; the write
// that would pass that writes the bytes held, then itself and all after it,
// to the destination. crunch_held gives the bytes held and whether they are
// the whole stream so far (nothing was written to the destination).
void crunch_hold(CrunchEncoder& e);
bool crunch_held(const CrunchEncoder& e, FileBytes* bytes);
// From here on the stream's codes are only counted into the size, not
// written; what was held is dropped (crunch_held is false from now on). For
// a stream that is not expected to win: the bytes written so far are only
// its start, and a stream that wins after all is made again.
void crunch_count_only(CrunchEncoder& e);
// Writes the last code and the half byte held over; nothing when no byte was put.
void crunch_finish(CrunchEncoder& e, File* destination);

// Lays out n codes (at most CODE_BLOCK), 12 bits each, behind those written
// before (a half byte is held over between calls) and writes them; the
// bytes add to the size.
void crunch_write_codes(CrunchEncoder& e, const uint16_t* codes, size_t n, File* destination);
// Writes the half byte held over, if any, in the high bits of a last byte.
void crunch_flush_codes(CrunchEncoder& e, File* destination);

// The same on shared_crunch_encoder.
inline void crunch_start() { crunch_start(shared_crunch_encoder); }
inline void crunch_block(const unsigned char* p, size_t n, File* destination) {
  crunch_block(shared_crunch_encoder, p, n, destination);
}
inline void crunch_hold() { crunch_hold(shared_crunch_encoder); }
inline bool crunch_held(FileBytes* bytes) { return crunch_held(shared_crunch_encoder, bytes); }
inline void crunch_finish(File* destination) { crunch_finish(shared_crunch_encoder, destination); }
inline void crunch_write_codes(const uint16_t* codes, size_t n, File* destination) {
  crunch_write_codes(shared_crunch_encoder, codes, n, destination);
}
inline void crunch_flush_codes(File* destination) { crunch_flush_codes(shared_crunch_encoder, destination); }
