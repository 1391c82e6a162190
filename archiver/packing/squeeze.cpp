// Huffman squeeze encoder over the run-length-packed stream.
#include "archiver/packing/squeeze.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "archiver/format/crc16.h"
#include "archiver/common/fatal.h"
#include "archiver/packing/runlength.h"

namespace {

constexpr int NODE_COUNT = 2 * SQUEEZE_SYMBOLS - 1;  // 257 leaves, 256 inner nodes
constexpr int FIRST_INNER = SQUEEZE_SYMBOLS;
constexpr int NO_CHILD = -1;

struct SqueezeNode {
  uint16_t weight;  // leaf: saturated count, later scaled; inner: children's sum
  int16_t depth;    // height of the subtree below the node
  int16_t left;     // the 0 branch, or NO_CHILD
  int16_t right;    // the 1 branch, or NO_CHILD
};

SqueezeNode nodes[NODE_COUNT];
uint16_t code_length[SQUEEZE_SYMBOLS];
uint16_t code_bits[SQUEEZE_SYMBOLS];  // bit k: branch at depth k, bit 0 sent first
uint16_t working_code;
int root;
int tries;
int16_t heap[SQUEEZE_SYMBOLS];

// ---- Weights and heap -------------------------------------------------------

// Raises small weights and divides all by (times the running sum passes the
// ceiling) + 1, in unsigned 16-bit arithmetic. A nonzero weight stays nonzero.
void scale_weights(uint16_t ceiling) {
  uint16_t divisor;
  for (;;) {
    uint16_t overflow = 0;
    uint16_t sum = 0;
    for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) {
      if (static_cast<uint16_t>(ceiling - sum) < nodes[i].weight) ++overflow;
      sum = static_cast<uint16_t>(sum + nodes[i].weight);
    }
    divisor = static_cast<uint16_t>(overflow + 1);
    bool raised = false;
    for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) {
      if (nodes[i].weight != 0 && nodes[i].weight < divisor) {
        nodes[i].weight = divisor;
        raised = true;
      }
    }
    if (!raised) break;
  }
  if (divisor > 1) {
    for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) nodes[i].weight = static_cast<uint16_t>(nodes[i].weight / divisor);
  }
}

// Heavier by weight, then by depth; equal weight and depth is not heavier.
inline bool heavier(int a, int b) {
  return nodes[a].weight > nodes[b].weight ||
         (nodes[a].weight == nodes[b].weight && nodes[a].depth > nodes[b].depth);
}

// Moves heap[top] down within heap[0..bottom]; the lighter child is taken,
// the left one on a tie.
void heap_sift(int top, int bottom) {
  int16_t t = heap[top];
  for (;;) {
    int k = 2 * top + 1;
    if (k > bottom) return;
    if (k < bottom && heavier(heap[k], heap[k + 1])) ++k;
    if (!heavier(t, heap[k])) return;
    heap[top] = heap[k];
    heap[k] = t;
    top = k;
  }
}

// Merges the two lightest nodes until one is left; sets root.
void tree_build(int n) {
  int next_node = FIRST_INNER;
  while (n > 1) {
    int16_t first = heap[0];
    --n;
    heap[0] = heap[n];
    heap_sift(0, n - 1);
    int16_t second = heap[0];
    SqueezeNode& made = nodes[next_node];
    made.left = first;
    made.right = second;
    made.weight = static_cast<uint16_t>(nodes[first].weight + nodes[second].weight);
    int16_t deeper = nodes[first].depth > nodes[second].depth ? nodes[first].depth : nodes[second].depth;
    made.depth = static_cast<int16_t>(deeper + 1);
    heap[0] = static_cast<int16_t>(next_node++);
    heap_sift(0, n - 1);
  }
  root = heap[0];
}

// Gives every leaf below node its code, left before right. False at the first
// leaf deeper than SQUEEZE_MAX_CODE_BITS.
bool code_assign(int depth, int node) {
  const SqueezeNode& nd = nodes[node];
  if (nd.left == NO_CHILD && nd.right == NO_CHILD) {
    code_length[node] = static_cast<uint16_t>(depth);
    uint16_t mask = depth >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << depth) - 1);
    code_bits[node] = static_cast<uint16_t>(working_code & mask);
    return depth <= SQUEEZE_MAX_CODE_BITS;
  }
  if (nd.left != NO_CHILD) {
    if (depth < 16) working_code = static_cast<uint16_t>(working_code & ~(1u << depth));
    if (!code_assign(depth + 1, nd.left)) return false;
  }
  if (nd.right != NO_CHILD) {
    if (depth < 16) working_code = static_cast<uint16_t>(working_code | (1u << depth));
    if (!code_assign(depth + 1, nd.right)) return false;
  }
  return true;
}

int record_count() { return root >= FIRST_INNER ? root - (FIRST_INNER - 1) : 0; }

// ---- Output -----------------------------------------------------------------

inline bool put_word(File* archive, int value) {
  bool ok = file_put(archive, value & 0xFF);
  return file_put(archive, (value >> 8) & 0xFF) && ok;
}

// Writes the node count and the records, root first; returns their bytes.
int32_t tree_header_write(File* archive) {
  const int n = record_count();
  bool ok = put_word(archive, n);
  for (int i = 0; i < n; ++i) {
    const SqueezeNode& nd = nodes[root - i];
    const int children[2] = {nd.left, nd.right};
    for (int child : children) ok = put_word(archive, child < FIRST_INNER ? -(child + 1) : root - child) && ok;
  }
  if (!ok) stop_write_fail();
  return 4 * n + 2;
}

}  // namespace

uint32_t squeeze_exact_count[SQUEEZE_SYMBOLS];

void squeeze_reset() {
  for (SqueezeNode& nd : nodes) nd = SqueezeNode{0, 0, NO_CHILD, NO_CHILD};
  for (uint32_t& c : squeeze_exact_count) c = 0;
}

void squeeze_count_block(const unsigned char* p, size_t n) {
  // Four tallies, so that a byte repeated close by does not wait on its own count.
  static uint32_t tally[4][256];
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++tally[0][p[i]];
    ++tally[1][p[i + 1]];
    ++tally[2][p[i + 2]];
    ++tally[3][p[i + 3]];
  }
  for (; i < n; ++i) ++tally[0][p[i]];
  for (int s = 0; s < 256; ++s) {
    squeeze_exact_count[s] += tally[0][s] + tally[1][s] + tally[2][s] + tally[3][s];
    tally[0][s] = tally[1][s] = tally[2][s] = tally[3][s] = 0;
  }
}

int32_t squeeze_predict() {
  squeeze_count(-1);
  for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) {
    uint32_t c = squeeze_exact_count[i];
    nodes[i] = SqueezeNode{static_cast<uint16_t>(c > 0xFFFF ? 0xFFFF : c), 0, NO_CHILD, NO_CHILD};
  }
  uint16_t ceiling = 0xFFFF;
  tries = 0;
  for (;;) {
    ++tries;
    scale_weights(ceiling);
    ceiling = static_cast<uint16_t>(ceiling >> 1);
    int n = 0;
    for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) {
      if (nodes[i].weight != 0) {
        nodes[i].depth = 0;
        heap[n++] = static_cast<int16_t>(i);
      }
    }
    for (int i = (n - 2) >> 1; i >= 0; --i) heap_sift(i, n - 1);
    tree_build(n);
    for (uint16_t& len : code_length) len = 0;
    working_code = 0;
    if (code_assign(0, root)) break;
  }

  // Summed in 64 bits: a 32-bit sum wraps for files above about 256 MB.
  uint64_t bits = 0;
  for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) bits += static_cast<uint64_t>(squeeze_exact_count[i]) * code_length[i];
  uint64_t size = (bits + 7) / 8 + 4 * static_cast<uint64_t>(record_count()) + 2;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

namespace {

PackedReader reader;
// Codes are at most 16 bits: two bytes per symbol, the bits held over, and
// the eight bytes a store may write beyond its four.
unsigned char bits_block[2 * sizeof reader.packed + 16];

inline void store_le64(unsigned char* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// The bit stream of the file from its current position, a block at a time:
// each symbol's whole code put into a 64-bit buffer from its lowest free bit
// on, four bytes written out whenever 32 bits are held.
int64_t bits_write_blocks(File* source, File* archive, SqueezeWritten* w) {
  // Code bits in the low 16 bits, the length above.
  uint32_t code[SQUEEZE_SYMBOLS];
  for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) code[i] = code_bits[i] | (static_cast<uint32_t>(code_length[i]) << 16);
  packed_reader_start(reader);
  uint64_t held = 0;   // bits not yet written, the first sent in bit 0
  unsigned count = 0;  // how many, below 32 between symbols
  int64_t size = 0;
  for (;;) {
    const size_t n = packed_reader_next(reader, source);
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = code[reader.packed[i]];
      held |= static_cast<uint64_t>(c & 0xFFFF) << count;
      count += c >> 16;
      if (count >= 32) {
        store_le64(bits_block + o, held);
        o += 4;
        held >>= 32;
        count -= 32;
      }
    }
    if (reader.ended) {
      const uint32_t c = code[SQUEEZE_END_SYMBOL];
      held |= static_cast<uint64_t>(c & 0xFFFF) << count;
      count += c >> 16;
      for (; count > 0; count = count > 8 ? count - 8 : 0) {
        bits_block[o++] = static_cast<unsigned char>(held);
        held >>= 8;
      }
    }
    if (!file_write(archive, bits_block, o)) stop_write_fail();
    size += static_cast<int64_t>(o);
    if (reader.ended) break;
  }
  w->file_length = static_cast<int32_t>(reader.length);
  w->crc = reader.crc;
  return size;
}

}  // namespace

SqueezeWritten squeeze_write(File* source, File* archive) {
  SqueezeWritten w{};
  int64_t size = tree_header_write(archive);
  size += bits_write_blocks(source, archive, &w);
  w.stored_size = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  return w;
}

int squeeze_code_length(int symbol) { return code_length[symbol]; }

int squeeze_tries() { return tries; }
