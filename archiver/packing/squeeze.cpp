// Huffman squeeze encoder over the run-length-packed stream.
#include "archiver/packing/squeeze.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "archiver/format/crc16.h"

// The pointers set, all else zero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
SqueezeModel shared_squeeze_model{.stops = &PROGRAM_STOPS};
#pragma GCC diagnostic pop

namespace {

constexpr int FIRST_INNER = SQUEEZE_SYMBOLS;
constexpr int NO_CHILD = -1;

// ---- Weights and heap -------------------------------------------------------

// Raises small weights and divides all by (times the running sum passes the
// ceiling) + 1, in unsigned 16-bit arithmetic. A nonzero weight stays nonzero.
void scale_weights(SqueezeModel& m, uint16_t ceiling) {
  SqueezeNode* const nodes = m.nodes;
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
inline bool heavier(const SqueezeNode* nodes, int a, int b) {
  return nodes[a].weight > nodes[b].weight ||
         (nodes[a].weight == nodes[b].weight && nodes[a].depth > nodes[b].depth);
}

// Moves heap[top] down within heap[0..bottom]; the lighter child is taken,
// the left one on a tie.
void heap_sift(SqueezeModel& m, int top, int bottom) {
  int16_t* const heap = m.heap;
  int16_t t = heap[top];
  for (;;) {
    int k = 2 * top + 1;
    if (k > bottom) return;
    if (k < bottom && heavier(m.nodes, heap[k], heap[k + 1])) ++k;
    if (!heavier(m.nodes, t, heap[k])) return;
    heap[top] = heap[k];
    heap[k] = t;
    top = k;
  }
}

// Merges the two lightest nodes until one is left; sets root.
void tree_build(SqueezeModel& m, int n) {
  SqueezeNode* const nodes = m.nodes;
  int16_t* const heap = m.heap;
  int next_node = FIRST_INNER;
  while (n > 1) {
    int16_t first = heap[0];
    --n;
    heap[0] = heap[n];
    heap_sift(m, 0, n - 1);
    int16_t second = heap[0];
    SqueezeNode& made = nodes[next_node];
    made.left = first;
    made.right = second;
    made.weight = static_cast<uint16_t>(nodes[first].weight + nodes[second].weight);
    int16_t deeper = nodes[first].depth > nodes[second].depth ? nodes[first].depth : nodes[second].depth;
    made.depth = static_cast<int16_t>(deeper + 1);
    heap[0] = static_cast<int16_t>(next_node++);
    heap_sift(m, 0, n - 1);
  }
  m.root = heap[0];
}

// Gives every leaf below node its code, left before right. False at the first
// leaf deeper than SQUEEZE_MAX_CODE_BITS.
bool code_assign(SqueezeModel& m, int depth, int node) {
  const SqueezeNode& nd = m.nodes[node];
  if (nd.left == NO_CHILD && nd.right == NO_CHILD) {
    m.code_length[node] = static_cast<uint16_t>(depth);
    uint16_t mask = depth >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << depth) - 1);
    m.code_bits[node] = static_cast<uint16_t>(m.working_code & mask);
    return depth <= SQUEEZE_MAX_CODE_BITS;
  }
  if (nd.left != NO_CHILD) {
    if (depth < 16) m.working_code = static_cast<uint16_t>(m.working_code & ~(1u << depth));
    if (!code_assign(m, depth + 1, nd.left)) return false;
  }
  if (nd.right != NO_CHILD) {
    if (depth < 16) m.working_code = static_cast<uint16_t>(m.working_code | (1u << depth));
    if (!code_assign(m, depth + 1, nd.right)) return false;
  }
  return true;
}

int record_count(const SqueezeModel& m) { return m.root >= FIRST_INNER ? m.root - (FIRST_INNER - 1) : 0; }

// ---- Output -----------------------------------------------------------------

inline bool put_word(File* archive, int value) {
  bool ok = file_put(archive, value & 0xFF);
  return file_put(archive, (value >> 8) & 0xFF) && ok;
}

// Writes the node count and the records, root first; returns their bytes.
int32_t tree_header_write(SqueezeModel& m, File* archive) {
  const int n = record_count(m);
  bool ok = put_word(archive, n);
  for (int i = 0; i < n; ++i) {
    const SqueezeNode& nd = m.nodes[m.root - i];
    const int children[2] = {nd.left, nd.right};
    for (int child : children) ok = put_word(archive, child < FIRST_INNER ? -(child + 1) : m.root - child) && ok;
  }
  if (!ok) pack_stop_write_fail(*m.stops);
  return 4 * n + 2;
}

}  // namespace

void squeeze_reset(SqueezeModel& m) {
  for (SqueezeNode& nd : m.nodes) nd = SqueezeNode{0, 0, NO_CHILD, NO_CHILD};
  for (uint32_t& c : m.exact_count) c = 0;
}

void squeeze_count_block(SqueezeModel& m, const unsigned char* p, size_t n) {
  // Four tallies, so that a byte repeated close by does not wait on its own count.
  uint32_t (&tally)[4][256] = m.tally;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++tally[0][p[i]];
    ++tally[1][p[i + 1]];
    ++tally[2][p[i + 2]];
    ++tally[3][p[i + 3]];
  }
  for (; i < n; ++i) ++tally[0][p[i]];
  for (int s = 0; s < 256; ++s) {
    m.exact_count[s] += tally[0][s] + tally[1][s] + tally[2][s] + tally[3][s];
    tally[0][s] = tally[1][s] = tally[2][s] = tally[3][s] = 0;
  }
}

int32_t squeeze_predict(SqueezeModel& m) {
  squeeze_count(m, -1);
  for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) {
    uint32_t c = m.exact_count[i];
    m.nodes[i] = SqueezeNode{static_cast<uint16_t>(c > 0xFFFF ? 0xFFFF : c), 0, NO_CHILD, NO_CHILD};
  }
  uint16_t ceiling = 0xFFFF;
  m.tries = 0;
  for (;;) {
    ++m.tries;
    scale_weights(m, ceiling);
    ceiling = static_cast<uint16_t>(ceiling >> 1);
    int n = 0;
    for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) {
      if (m.nodes[i].weight != 0) {
        m.nodes[i].depth = 0;
        m.heap[n++] = static_cast<int16_t>(i);
      }
    }
    for (int i = (n - 2) >> 1; i >= 0; --i) heap_sift(m, i, n - 1);
    tree_build(m, n);
    for (uint16_t& len : m.code_length) len = 0;
    m.working_code = 0;
    if (code_assign(m, 0, m.root)) break;
  }

  // Summed in 64 bits: a 32-bit sum wraps for files above about 256 MB.
  uint64_t bits = 0;
  for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) bits += static_cast<uint64_t>(m.exact_count[i]) * m.code_length[i];
  uint64_t size = (bits + 7) / 8 + 4 * static_cast<uint64_t>(record_count(m)) + 2;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

namespace {

inline void store_le64(unsigned char* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Puts the code c (its bits, its length above them) into held from bit count on.
inline void bits_put(uint64_t* held, unsigned* count, uint32_t c) {
  *held |= static_cast<uint64_t>(c & 0xFFFF) << *count;
  *count += c >> 16;
}

// Stores the whole bytes of held at out (eight bytes stored, below 8 bits kept);
// returns how many.
inline size_t bits_out(uint64_t* held, unsigned* count, unsigned char* out) {
  store_le64(out, *held);
  const unsigned whole = *count & ~7u;  // at most 48: 7 bits and three codes
  *held >>= whole;
  *count &= 7;
  return whole / 8;
}

// The bit stream of the file from its current position, a block at a time:
// each symbol's whole code put into a 64-bit buffer from its lowest free bit
// on. Codes are at most 16 bits and fewer than 8 bits are held between
// groups, so three codes always fit; their whole bytes are stored after each
// group, with no test of how many bits are held.
int64_t bits_write_blocks(SqueezeModel& m, File* source, File* archive, SqueezeWritten* w) {
  // Code bits in the low 16 bits, the length above.
  uint32_t code[SQUEEZE_SYMBOLS];
  for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) code[i] = m.code_bits[i] | (static_cast<uint32_t>(m.code_length[i]) << 16);
  PackedReader& reader = m.reader;
  unsigned char* const bits_block = m.bits_block;
  packed_reader_start(reader);
  uint64_t held = 0;   // bits not yet written, the first sent in bit 0
  unsigned count = 0;  // how many, below 8 between groups
  int64_t size = 0;
  for (;;) {
    const size_t n = packed_reader_next(reader, source);
    const unsigned char* const packed = reader.packed;
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
      bits_put(&held, &count, code[packed[i]]);
      bits_put(&held, &count, code[packed[i + 1]]);
      bits_put(&held, &count, code[packed[i + 2]]);
      o += bits_out(&held, &count, bits_block + o);
    }
    for (; i < n; ++i) {
      bits_put(&held, &count, code[packed[i]]);
      o += bits_out(&held, &count, bits_block + o);
    }
    if (reader.ended) {
      bits_put(&held, &count, code[SQUEEZE_END_SYMBOL]);
      for (; count > 0; count = count > 8 ? count - 8 : 0) {
        bits_block[o++] = static_cast<unsigned char>(held);
        held >>= 8;
      }
    }
    if (!file_write(archive, bits_block, o)) pack_stop_write_fail(*m.stops);
    size += static_cast<int64_t>(o);
    if (reader.ended) break;
  }
  w->file_length = static_cast<int32_t>(reader.length);
  w->crc = reader.crc;
  return size;
}

}  // namespace

SqueezeWritten squeeze_write(SqueezeModel& m, File* source, File* archive) {
  SqueezeWritten w{};
  int64_t size = tree_header_write(m, archive);
  size += bits_write_blocks(m, source, archive, &w);
  w.stored_size = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  return w;
}

int squeeze_code_length(const SqueezeModel& m, int symbol) { return m.code_length[symbol]; }

int squeeze_tries(const SqueezeModel& m) { return m.tries; }
