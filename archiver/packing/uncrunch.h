// LZW uncrunch decoder over the shared crunch table: one byte per call.
// Reads only through limited_read, so it never passes the entry's stored
// size; a corrupt stream decodes to wrong bytes (caught by the checksum) or
// ends through fatal_abort("Stack overflow\n", ""), never out of bounds.
#pragma once

#include <cstdint>

#include "archiver/packing/crunch_table.h"
#include "archiver/packing/runlength.h"
#include "archiver/platform/file.h"

constexpr int DECODE_STACK_SIZE = 4096;

struct UncrunchState {
  unsigned char stack[DECODE_STACK_SIZE];  // the string being produced, last byte first
  int16_t count;                           // bytes on the stack
  bool first_code;                         // on until the first code has been read
  uint16_t previous_code;
  uint8_t previous_first_byte;
};

extern UncrunchState uncrunch;

// Empties the stack, rebuilds the table, 3840 additions left, first-code flag on.
void uncrunch_start();

// Room uncrunch_string needs: a string is shorter than the stack, and short
// strings are copied in whole blocks of 16.
constexpr int UNCRUNCH_STRING_MAX = DECODE_STACK_SIZE + 16;

// Reads and decodes the next code, writing its whole string forward into dst
// (UNCRUNCH_STRING_MAX bytes of room): returns its length, or -1 at the end.
// *has_flag tells whether the string holds the byte 0x90. Expects an empty stack.
int uncrunch_string(File* archive, unsigned char* dst, bool* has_flag);

// Room uncrunch_known_strings needs behind the last byte it may write.
constexpr size_t UNCRUNCH_KNOWN_SLACK = 16;

// The common case of uncrunch_string in a loop, once the table takes no more
// entries: decodes codes while both bytes of each are buffered in archive and
// within the entry, and each code names a short string known whole (holding
// no 0x90 unless allow_flag). Writes the strings forward into dst and stops
// when fewer than room - UNCRUNCH_KNOWN_SLACK bytes are left, or before the
// first code it cannot take; returns the bytes written (0: the next code needs
// uncrunch_string). State and results are those of the same calls of
// uncrunch_string.
size_t uncrunch_known_strings(File* archive, unsigned char* dst, size_t room, bool allow_flag);

// Reads and decodes the next code: its string's first byte, or -1 at the end;
// the rest waits on the stack.
int uncrunch_step(File* archive);

// Next decoded byte 0..255, or -1 at the end of the entry (and ever after).
inline int uncrunch_next(File* archive) {
  if (uncrunch.count > 0) return uncrunch.stack[--uncrunch.count];
  return uncrunch_step(archive);
}

// Next 12-bit code of the stream, or -1 when the stream ends (a partial code is dropped).
int code_read(File* archive);

// code_read with its common case inline: the code's bytes already buffered
// and within the entry's stored size.
inline int code_read_fast(File* archive) {
  const size_t pos = archive->read_pos;
  if (stored_bytes_left >= 2 && archive->read_len - pos >= 2) {
    const unsigned char* p = archive->buf + pos;
    if (crunch_read_half < 0) {
      archive->read_pos = pos + 2;
      stored_bytes_left -= 2;
      crunch_read_half = static_cast<int16_t>(p[1] & 0x0F);
      return (p[0] << 4) | (p[1] >> 4);
    }
    archive->read_pos = pos + 1;
    stored_bytes_left -= 1;
    const int code = (crunch_read_half << 8) | p[0];
    crunch_read_half = -1;
    return code;
  }
  return code_read(archive);
}

// The decode stack. Pushing the 4096th byte ends the program with "Stack overflow\n".
void decode_push(int byte);
int decode_pop();  // byte, or -1 when empty
