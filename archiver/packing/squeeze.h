// Huffman squeeze encoder: counting, exact size prediction, tree and bit stream.
// The stream layout (node count, records, bit order) is the one unsqueeze.h reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/platform/file.h"

constexpr int SQUEEZE_SYMBOLS = 257;   // byte values 0..255 and the end symbol
constexpr int SQUEEZE_END_SYMBOL = 256;
constexpr int SQUEEZE_MAX_CODE_BITS = 16;

// Occurrences of each symbol since squeeze_reset, never saturating. A symbol's
// Huffman weight is this count saturated at 0xFFFF.
extern uint32_t squeeze_exact_count[SQUEEZE_SYMBOLS];

// Zeroes every count; starts a new file.
void squeeze_reset();

// Counts one symbol: 0..255, or -1 for the end symbol.
inline void squeeze_count(int symbol) {
  ++squeeze_exact_count[symbol < 0 ? SQUEEZE_END_SYMBOL : symbol];
}

// Counts n symbols 0..255, as n calls of squeeze_count.
void squeeze_count_block(const unsigned char* p, size_t n);

// Counts the end symbol, builds the tree and the codes (at most 16 bits each)
// and readies the bit writer. Returns the exact byte count squeeze_write will
// write, saturated at INT32_MAX. Call once per squeeze_reset.
int32_t squeeze_predict();

// What squeeze_write wrote and read.
struct SqueezeWritten {
  int32_t stored_size;  // bytes written, saturated at INT32_MAX
  int32_t file_length;  // bytes read from source (32 bits, wrapping)
  uint16_t crc;         // their checksum
};

// Writes the decode tree and the bit stream of the run-length-packed stream
// of source, read from its current position to its end, to archive. A failed
// write ends through stop_write_fail().
SqueezeWritten squeeze_write(File* source, File* archive);

// After squeeze_predict: the code length of a symbol (0 when it has none), and
// how many tries the code took (each failed try halves the scaling ceiling).
int squeeze_code_length(int symbol);
int squeeze_tries();
