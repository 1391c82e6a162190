// LZW uncrunch decoder, a string at a time, over a crunch table and a cache
// of short strings beside it (by default the shared ones; a decoder on a
// thread of its own is given its own).
// Reads only the entry's stored bytes (StoredInput); a corrupt stream decodes
// to wrong bytes (caught by the checksum) or ends the entry with the fault
// UNCRUNCH_STACK_OVERFLOW, never out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/packing/crunch_table.h"
#include "archiver/packing/stored_input.h"

constexpr int DECODE_STACK_SIZE = 4096;

// Strings up to this long are kept whole beside the table and copied in one
// block of this size.
constexpr unsigned UNCRUNCH_STRING_CACHE = 16;

// Per slot: the length of its string when it is kept whole (0: not kept),
// with a flag when it holds the byte 0x90; and the strings.
struct UncrunchCache {
  uint8_t length[CRUNCH_TABLE_SIZE];
  unsigned char bytes[CRUNCH_TABLE_SIZE][UNCRUNCH_STRING_CACHE];
};
extern UncrunchCache shared_uncrunch_cache;

// One crunched stream being decoded.
struct Uncruncher {
  CrunchTable* table = &shared_crunch_table;
  UncrunchCache* cache = &shared_uncrunch_cache;
  unsigned char stack[DECODE_STACK_SIZE];  // a string being walked, last byte first
  int16_t count;                           // bytes on the stack
  bool first_code;                         // on until the first code has been read
  uint16_t previous_code;
  uint8_t previous_first_byte;
  int16_t read_half;  // low half byte of a code read in part, or -1
  const char* fault;  // why decoding stopped before the stream's end, or nullptr
};

// The fault of a string longer than the stack: a predecessor chain that runs
// in a circle, which only a damaged stream holds.
extern const char* const UNCRUNCH_STACK_OVERFLOW;  // "Stack overflow"


// Empties the stack, rebuilds the table, 3840 additions left, first-code flag
// on, no fault.
void uncrunch_start(Uncruncher& u);

// Pushes a byte on the stack. Pushing the 4096th byte sets the fault
// UNCRUNCH_STACK_OVERFLOW and returns false (the stack is then emptied).
bool uncrunch_push(Uncruncher& u, int byte);

// Next 12-bit code of the stream, or -1 when the stream ends (a partial code is dropped).
int uncrunch_code(Uncruncher& u, StoredInput& in);

// Room uncrunch_string needs: a string is shorter than the stack, and short
// strings are copied in whole blocks.
constexpr int UNCRUNCH_STRING_MAX = DECODE_STACK_SIZE + UNCRUNCH_STRING_CACHE;

// Reads and decodes the next code, writing its whole string forward into dst
// (UNCRUNCH_STRING_MAX bytes of room): returns its length, or -1 at the end
// and ever after, which u.fault set tells from the stream's end.
// *has_flag tells whether the string holds the byte 0x90. Expects an empty stack.
int uncrunch_string(Uncruncher& u, StoredInput& in, unsigned char* dst, bool* has_flag);

// Room uncrunch_known_strings needs behind the last byte it may write.
constexpr size_t UNCRUNCH_KNOWN_SLACK = UNCRUNCH_STRING_CACHE;

// The common case of uncrunch_string in a loop, once the table takes no more
// entries: decodes codes while both bytes of each are buffered in the archive
// and within the entry, and each code names a short string known whole
// (holding no 0x90 unless allow_flag). Writes the strings forward into dst and
// stops when fewer than room - UNCRUNCH_KNOWN_SLACK bytes are left, or before
// the first code it cannot take; returns the bytes written (0: the next code
// needs uncrunch_string). State and results are those of the same calls of
// uncrunch_string.
size_t uncrunch_known_strings(Uncruncher& u, StoredInput& in, unsigned char* dst, size_t room,
                              bool allow_flag);
