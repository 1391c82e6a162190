// LZW crunch encoder over the shared crunch table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/platform/file.h"

// Bytes of codes written since crunch_start (32 bits, as the header's size).
extern int32_t crunched_size;

void crunch_start();
// Puts n bytes of the stream; their codes are written before it returns. A
// failed write to destination (null: only counted) ends through stop_temp_write_fail().
void crunch_block(const unsigned char* p, size_t n, File* destination);

// After crunch_start, before the first byte: the stream is kept in memory
// instead of written while it fits in CRUNCH_HOLD_SIZE bytes; the write
// that would pass that writes the bytes held, then itself and all after it,
// to the destination. crunch_held gives the bytes held and whether they are
// the whole stream so far (nothing was written to the destination).
constexpr size_t CRUNCH_HOLD_SIZE = 64 * 1024;
void crunch_hold();
bool crunch_held(FileBytes* bytes);
// Writes the last code and the half byte held over; nothing when no byte was put.
void crunch_finish(File* destination);

// Lays out n codes, 12 bits each, behind those written before (a half byte
// is held over between calls) and writes them; the bytes add to crunched_size.
void crunch_write_codes(const uint16_t* codes, size_t n, File* destination);
// Writes the half byte held over, if any, in the high bits of a last byte.
void crunch_flush_codes(File* destination);
