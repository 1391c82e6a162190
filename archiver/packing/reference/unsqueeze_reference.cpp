// Reference forms of the unsqueeze decoder (tests, fuzzing and benchmarks only).
#include "archiver/packing/reference/unsqueeze_reference.h"

#include <cstdint>

#include "archiver/common/fatal.h"
#include "archiver/packing/reference/runlength_reference.h"
#include "archiver/packing/unsqueeze.h"

namespace {

// Two decoders of the same bit stream, kept apart in state. unsqueeze_start and unsqueeze_next
// drive the block decoder held here, one byte per call; the walk pair loads node_table and then
// follows one bit per step down to a leaf. Both draw on the global stored_bytes_left, so it must
// hold the entry's stored size before either start, and a next call needs its own start first.
Unsqueezer decoder;

constexpr int MAX_RECORDS = 256;
// Leaves are stored as -(symbol + 1): -1 is byte 0, -256 is byte 255, and -257 is symbol 256, the
// end.
constexpr int END_LEAF = -257;

int16_t node_table[MAX_RECORDS][2];
int bit_position;       // bits of current_byte used, minus one; above 7: read a byte
unsigned current_byte;  // shifted right once per bit used
bool tree_missing;      // the stored data ended inside the tree

bool read_word(File* archive, int16_t* word) {
  int lo = limited_read(archive);
  if (lo < 0) return false;
  int hi = limited_read(archive);
  if (hi < 0) return false;
  *word = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  return true;
}

}  // namespace

void unsqueeze_start(File* archive) {
  StoredInput in{archive, stored_bytes_left};
  unsqueeze_start(decoder, in);
  // Written back before the fault check, so that the count is current whichever way the call ends.
  stored_bytes_left = in.left;
  if (decoder.fault != nullptr) fatal_abort(decoder.fault, "");
}

int unsqueeze_next(File* archive) {
  StoredInput in{archive, stored_bytes_left};
  unsigned char symbol;
  const size_t got = unsqueeze_block(decoder, in, &symbol, 1);
  stored_bytes_left = in.left;
  return got == 1 ? symbol : -1;
}

void unsqueeze_walk_start(File* archive) {
  bit_position = 99;
  tree_missing = false;
  // A count of 0 reads no records; both children of the root being end leaves makes the walk stop
  // at its first bit.
  node_table[0][0] = node_table[0][1] = END_LEAF;
  int16_t count;
  if (!read_word(archive, &count)) {
    tree_missing = true;
    return;
  }
  if (count < 0 || count > MAX_RECORDS) fatal_abort("File has an invalid decode tree", "");
  for (int i = 0; i < count; ++i) {
    for (int16_t& child : node_table[i]) {
      if (!read_word(archive, &child)) {
        tree_missing = true;
        return;
      }
      // Keeps the walk inside the loaded records: a child from 0 to count - 1 is a node, and one
      // from -257 to -1 a leaf.
      if (child >= count || child < END_LEAF) fatal_abort("File has an invalid decode tree", "");
    }
  }
}

int unsqueeze_walk_next(File* archive) {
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
    // Bits are taken lowest first: a byte 0x05 steers the walk by 1, 0, 1 and then five zeros.
    node = node_table[node][current_byte & 1];
  } while (node >= 0);
  int symbol = -(node + 1);
  return symbol == 256 ? -1 : symbol;
}
