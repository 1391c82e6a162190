// Huffman unsqueeze decoder: a tree of at most 256 records, walked one bit at a time.
#include "archiver/packing/unsqueeze.h"

#include <cstdint>

#include "archiver/common/fatal.h"
#include "archiver/packing/runlength.h"

namespace {

constexpr int MAX_RECORDS = 256;
constexpr int END_LEAF = -257;  // child value of the end symbol

struct DecodeNode {
  int16_t child[2];  // for a 0 bit, for a 1 bit
};

DecodeNode node_table[MAX_RECORDS];
int16_t node_count;
int bit_position;       // bits of current_byte used, minus one; above 7: read a byte
unsigned current_byte;  // shifted right once per bit used
bool tree_missing;      // the stored data ended inside the tree: nothing to decode

[[noreturn]] void invalid_tree() { fatal_abort("File has an invalid decode tree", ""); }

// A little-endian word of the entry's stored data, or false when it ends first.
bool read_word(File* archive, int16_t* word) {
  int lo = limited_read(archive);
  if (lo < 0) return false;
  int hi = limited_read(archive);
  if (hi < 0) return false;
  *word = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  return true;
}

}  // namespace

// The tree is read through limited_read, so its bytes count against the
// entry's stored size and the bit stream never runs past the entry's data.
// Every child must name a record below the count or a leaf -1..-257; anything
// else ends the program with the invalid-tree message before a byte is decoded.
void unsqueeze_start(File* archive) {
  bit_position = 99;
  tree_missing = false;
  node_table[0].child[0] = node_table[0].child[1] = END_LEAF;
  if (!read_word(archive, &node_count)) {
    tree_missing = true;
    return;
  }
  if (node_count < 0 || node_count > MAX_RECORDS) invalid_tree();
  for (int i = 0; i < node_count; ++i) {
    for (int16_t& child : node_table[i].child) {
      if (!read_word(archive, &child)) {
        tree_missing = true;
        return;
      }
      if (child >= node_count || child < END_LEAF) invalid_tree();
    }
  }
}

int unsqueeze_next(File* archive) {
  if (tree_missing) return -1;
  int node = 0;
  do {
    if (++bit_position > 7) {
      int b = limited_read(archive);
      if (b < 0) {
        bit_position = 99;
        return -1;
      }
      current_byte = static_cast<unsigned>(b);
      bit_position = 0;
    } else {
      current_byte >>= 1;
    }
    node = node_table[node].child[current_byte & 1];
  } while (node >= 0);
  int symbol = -(node + 1);
  return symbol == 256 ? -1 : symbol;
}
