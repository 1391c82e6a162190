// Huffman squeeze encoder: counting, exact size prediction, tree and bit stream.
// The stream layout (node count, records, bit order) is the one unsqueeze.h reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/packing/pack_stops.h"
#include "archiver/packing/runlength.h"
#include "archiver/platform/file.h"

constexpr int SQUEEZE_SYMBOLS = 257;   // byte values 0..255 and the end symbol
constexpr int SQUEEZE_END_SYMBOL = 256;
constexpr int SQUEEZE_MAX_CODE_BITS = 16;

struct SqueezeNode {
  uint16_t weight;  // leaf: saturated count, later scaled; inner: children's sum
  int16_t depth;    // height of the subtree below the node
  int16_t left;     // the 0 branch, or NO_CHILD
  int16_t right;    // the 1 branch, or NO_CHILD
};

// One encoder's counts, tree, codes and workspaces (about 330 KiB). All
// zero (but stops) is a sound start; squeeze_reset readies it for each file.
struct SqueezeModel {
  static constexpr int NODE_COUNT = 2 * SQUEEZE_SYMBOLS - 1;  // 257 leaves, 256 inner nodes

  const PackStops* stops;
  // Occurrences of each symbol since squeeze_reset, never saturating. A
  // symbol's Huffman weight is this count saturated at 0xFFFF.
  uint32_t exact_count[SQUEEZE_SYMBOLS];
  uint32_t tally[4][256];  // squeeze_count_block's, zero between calls
  SqueezeNode nodes[NODE_COUNT];
  uint16_t code_length[SQUEEZE_SYMBOLS];
  uint16_t code_bits[SQUEEZE_SYMBOLS];  // bit k: branch at depth k, bit 0 sent first
  uint16_t working_code;
  int root;
  int tries;
  int16_t heap[SQUEEZE_SYMBOLS];
  PackedReader reader;
  // Codes are at most 16 bits: two bytes per symbol, the bits held over, and
  // the eight bytes a store may write beyond its four.
  unsigned char bits_block[2 * sizeof(PackedReader::packed) + 16];
};

// The model of the calls below that name none (the program's stops);
// squeeze_exact_count stands for its counts.
extern SqueezeModel shared_squeeze_model;
inline uint32_t (&squeeze_exact_count)[SQUEEZE_SYMBOLS] = shared_squeeze_model.exact_count;

// Zeroes every count; starts a new file.
void squeeze_reset(SqueezeModel& m);

// Counts one symbol: 0..255, or -1 for the end symbol.
inline void squeeze_count(SqueezeModel& m, int symbol) {
  ++m.exact_count[symbol < 0 ? SQUEEZE_END_SYMBOL : symbol];
}

// Counts n symbols 0..255, as n calls of squeeze_count.
void squeeze_count_block(SqueezeModel& m, const unsigned char* p, size_t n);

// Counts the end symbol, builds the tree and the codes (at most 16 bits each)
// and readies the bit writer. Returns the exact byte count squeeze_write will
// write, saturated at INT32_MAX. Call once per squeeze_reset.
int32_t squeeze_predict(SqueezeModel& m);

// What squeeze_write wrote and read.
struct SqueezeWritten {
  int32_t stored_size;  // bytes written, saturated at INT32_MAX
  int32_t file_length;  // bytes read from source (32 bits, wrapping)
  uint16_t crc;         // their checksum
};

// Writes the decode tree and the bit stream of the run-length-packed stream
// of source, read from its current position to its end, to archive. A failed
// write ends through the model's write_fail.
SqueezeWritten squeeze_write(SqueezeModel& m, File* source, File* archive);

// After squeeze_predict: the code length of a symbol (0 when it has none), and
// how many tries the code took (each failed try halves the scaling ceiling).
int squeeze_code_length(const SqueezeModel& m, int symbol);
int squeeze_tries(const SqueezeModel& m);

// The same on shared_squeeze_model.
inline void squeeze_reset() { squeeze_reset(shared_squeeze_model); }
inline void squeeze_count(int symbol) { squeeze_count(shared_squeeze_model, symbol); }
inline void squeeze_count_block(const unsigned char* p, size_t n) { squeeze_count_block(shared_squeeze_model, p, n); }
inline int32_t squeeze_predict() { return squeeze_predict(shared_squeeze_model); }
inline SqueezeWritten squeeze_write(File* source, File* archive) {
  return squeeze_write(shared_squeeze_model, source, archive);
}
inline int squeeze_code_length(int symbol) { return squeeze_code_length(shared_squeeze_model, symbol); }
inline int squeeze_tries() { return squeeze_tries(shared_squeeze_model); }
