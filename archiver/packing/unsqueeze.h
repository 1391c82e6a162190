// Huffman unsqueeze decoder: reads an entry's decode tree, builds a decode
// table from it, and decodes the bit stream that follows into the bytes of
// the run-length-packed stream, a block at a time.
//
// Hostile input: the decoder never reads past the entry's stored data (the
// tree's bytes included), never indexes outside its 256 records or its
// table, whose size is fixed whatever the tree, and ends on every input
// (each step of a tree walk uses a bit). It takes whole bytes only: after the
// end symbol the archive stands behind the byte that holds its last bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/packing/stored_input.h"

constexpr unsigned UNSQUEEZE_TABLE_BITS = 13;  // bits decoded by one lookup at most

// One squeezed entry being decoded.
struct Unsqueezer {
  int16_t child[256][2];  // the tree's records: the child for a 0 bit, for a 1 bit
  // Per pattern of the next table_bits bits (the first in bit 0): the bits
  // and up to three symbols they decode to, or the end symbol, or the record
  // a longer code goes on from.
  uint32_t table[1u << UNSQUEEZE_TABLE_BITS];
  unsigned table_bits;
  unsigned bit;  // bits already used of the byte at the archive's position, 0..7
  bool done;     // the end symbol was decoded or the stored data ended
  const char* fault;  // why the entry cannot be decoded, or nullptr
};

// The fault of a tree that cannot be decoded.
extern const char* const UNSQUEEZE_INVALID_TREE;  // "File has an invalid decode tree"


// Reads the node count and the tree records from the stored data and builds
// the table. A count outside 0..256, or a child naming a record at or beyond
// the count or a leaf below -257, sets u.fault to UNSQUEEZE_INVALID_TREE and
// the entry decodes to nothing. When the stored data ends inside the tree,
// the entry decodes to nothing too, without a fault.
void unsqueeze_start(Unsqueezer& u, StoredInput& in);

// Decodes up to room symbols (bytes of the packed stream) into out and
// returns how many; fewer than room only once the end symbol was decoded or
// the stored data ended (u.done), 0 ever after.
size_t unsqueeze_block(Unsqueezer& u, StoredInput& in, unsigned char* out, size_t room);
