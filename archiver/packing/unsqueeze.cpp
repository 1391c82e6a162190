// Huffman unsqueeze decoder: a table lookup per one to three symbols over a
// 64-bit bit buffer, the tree walked bit by bit only for codes longer than
// the table and near the end of the buffered bytes.
//
// The bytes of the bit stream are looked at in the archive's buffer before
// they are taken: a byte counts as read once one of its bits is used, as
// when the tree is walked one bit at a time, so the archive ends where that
// walk would leave it.
#include "archiver/packing/unsqueeze.h"

#include <bit>
#include <cstring>

const char* const UNSQUEEZE_INVALID_TREE = "File has an invalid decode tree";

namespace {

constexpr int MAX_RECORDS = 256;
constexpr int END_LEAF = -257;  // child value of the end symbol
constexpr unsigned END_SYMBOL = 256;
// Smaller entries get a smaller table: building it costs more than it saves.
constexpr unsigned SMALL_TABLE_BITS = 8;
constexpr int32_t SMALL_ENTRY = 2048;
constexpr unsigned MIDDLE_TABLE_BITS = 11;
constexpr int32_t MIDDLE_ENTRY = 32 * 1024;

// Table entry: bits used (bits 0-5, so that a shift by the entry is a shift
// by them) and the symbols they decode to (bits 6-7: 0 to 3 of them, bytes
// in bits 8-31, the first in bits 8-15). With no symbol, bits 8-16 hold the
// record a code longer than the table goes on from, or END_NODE for the end
// symbol, reached after the bits used.
constexpr unsigned END_NODE = 0x1FF;
constexpr unsigned MAX_SYMBOLS = 3;
static_assert(UNSQUEEZE_TABLE_BITS < 64);

constexpr uint32_t entry(unsigned used, unsigned count, uint32_t symbols) {
  return used | (count << 6) | (symbols << 8);
}
inline unsigned entry_used(uint32_t e) { return e & 63; }
inline unsigned entry_count(uint32_t e) { return (e >> 6) & 3; }
inline uint32_t entry_symbols(uint32_t e) { return e >> 8; }
inline unsigned entry_node(uint32_t e) { return (e >> 8) & 0x1FF; }

// The tree is refused: nothing is decoded.
void invalid_tree(Unsqueezer& u) {
  u.fault = UNSQUEEZE_INVALID_TREE;
  u.done = true;
}

// A little-endian word of the entry's stored data, or false when it ends first.
bool read_word(StoredInput& in, int16_t* word) {
  int lo = stored_read(in);
  if (lo < 0) return false;
  int hi = stored_read(in);
  if (hi < 0) return false;
  *word = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  return true;
}

// Fills the entries of every pattern whose first depth bits are code and
// lead from the root to node, one symbol each; recursion ends at the table's
// width, so a cycle costs no more than a tree.
void fill(Unsqueezer& u, int node, unsigned depth, unsigned code) {
  const unsigned size = 1u << u.table_bits;
  for (unsigned bit = 0; bit < 2; ++bit) {
    const int c = u.child[node][bit];
    const unsigned next_code = code | (bit << depth);
    const unsigned next_depth = depth + 1;
    if (c < 0) {
      const unsigned symbol = static_cast<unsigned>(-(c + 1));
      const uint32_t e = symbol == END_SYMBOL ? entry(next_depth, 0, END_NODE) : entry(next_depth, 1, symbol);
      for (unsigned i = next_code; i < size; i += 1u << next_depth) u.table[i] = e;
    } else if (next_depth == u.table_bits) {
      u.table[next_code] = entry(next_depth, 0, static_cast<unsigned>(c));
    } else {
      fill(u, c, next_depth, next_code);
    }
  }
}

// Where a byte symbol leaves room in its pattern for whole further ones, the
// entry takes them too, up to three in all; the end symbol and long codes
// stay entries of their own.
void chain_symbols(Unsqueezer& u) {
  const unsigned size = 1u << u.table_bits;
  uint32_t single[1u << UNSQUEEZE_TABLE_BITS];
  std::memcpy(single, u.table, size * sizeof single[0]);
  for (unsigned i = 0; i < size; ++i) {
    const uint32_t e = single[i];
    if (entry_count(e) != 1) continue;
    unsigned used = entry_used(e);
    uint32_t symbols = entry_symbols(e);
    unsigned count = 1;
    while (count < MAX_SYMBOLS) {
      const uint32_t next = single[i >> used];
      if (entry_count(next) != 1 || used + entry_used(next) > u.table_bits) break;
      symbols |= entry_symbols(next) << (8 * count);
      used += entry_used(next);
      ++count;
    }
    u.table[i] = entry(used, count, symbols);
  }
}

inline uint64_t load_le64(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Stores the low four bytes of v, the lowest first.
inline void store_le32(unsigned char* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// The bytes being decoded: the view of the stored data, and the next bit in it.
struct Cursor {
  const unsigned char* data;
  size_t size;
  size_t pos;    // byte holding the next bit
  unsigned bit;  // its bit, 0..7
};

// Takes the bytes whose bits are all used, and hands the rest of the
// position back to the decoder.
void settle(Unsqueezer& u, StoredInput& in, Cursor& c) {
  stored_consume(in, c.pos);
  u.bit = c.bit;
}

// The entry ends: the byte holding the last bit used counts as read.
void finish(Unsqueezer& u, StoredInput& in, Cursor& c) {
  if (c.bit > 0) ++c.pos;
  c.bit = 0;
  settle(u, in, c);
  u.done = true;
}

// One symbol walked bit by bit from the root, taking more bytes from the
// archive as it needs them; -1 when the stored data ends first.
int walk_symbol(Unsqueezer& u, StoredInput& in, Cursor& c) {
  int node = 0;
  for (;;) {
    if (c.pos == c.size) {
      stored_consume(in, c.size);
      const FileBytes v = stored_fill(in);
      c = Cursor{v.data, v.size, 0, 0};
      if (v.size == 0) return -1;
    }
    const unsigned b = (c.data[c.pos] >> c.bit) & 1;
    if (++c.bit == 8) {
      c.bit = 0;
      ++c.pos;
    }
    node = u.child[node][b];
    if (node < 0) return -(node + 1);
  }
}

}  // namespace

void unsqueeze_start(Unsqueezer& u, StoredInput& in) {
  u.bit = 0;
  u.done = false;
  u.fault = nullptr;
  u.table_bits = in.left < 0               ? UNSQUEEZE_TABLE_BITS
                 : in.left < SMALL_ENTRY   ? SMALL_TABLE_BITS
                 : in.left < MIDDLE_ENTRY  ? MIDDLE_TABLE_BITS
                                           : UNSQUEEZE_TABLE_BITS;
  u.child[0][0] = u.child[0][1] = END_LEAF;
  int16_t count;
  if (!read_word(in, &count)) {
    u.done = true;
    return;
  }
  if (count < 0 || count > MAX_RECORDS) {
    invalid_tree(u);
    return;
  }
  for (int i = 0; i < count; ++i) {
    for (int16_t& child : u.child[i]) {
      if (!read_word(in, &child)) {
        u.done = true;
        return;
      }
      if (child >= count || child < END_LEAF) {
        invalid_tree(u);
        return;
      }
    }
  }
  fill(u, 0, 0, 0);
  chain_symbols(u);
}

size_t unsqueeze_block(Unsqueezer& u, StoredInput& in, unsigned char* out, size_t room) {
  size_t o = 0;
  const uint32_t mask = (1u << u.table_bits) - 1;
  while (!u.done && o < room) {
    const FileBytes v = stored_fill(in);
    Cursor c{v.data, v.size, 0, u.bit};
    if (v.size == 0) {
      finish(u, in, c);
      break;
    }
    // With eight bytes to load ahead, a bit buffer holds at least 56 bits
    // after each refill: four table lookups (at most three symbols each),
    // or a code longer than the table walked within them.
    if (c.size >= 16 && room - o >= 16) {
      const unsigned char* const base = c.data;
      const unsigned char* p = base + 7;
      const unsigned char* const last_load = base + c.size - 8;
      unsigned char* dst = out + o;
      unsigned char* const dst_end = out + room - 16;
      uint64_t buf = load_le64(base) >> c.bit;
      unsigned nbits = 56 - c.bit;
      bool ended = false;
      bool long_code = false;  // one the bits at hand do not end
      while (p <= last_load && dst <= dst_end && !ended && !long_code) {
        buf |= load_le64(p) << nbits;
        p += (63 - nbits) >> 3;
        nbits |= 56;
        for (int k = 0; k < 4; ++k) {
          const uint32_t e = u.table[buf & mask];
          const unsigned used = entry_used(e);
          const unsigned count = entry_count(e);
          if (count != 0) {
            store_le32(dst, entry_symbols(e));
            dst += count;
            buf >>= used;
            nbits -= used;
            continue;
          }
          if (entry_node(e) == END_NODE) {
            buf >>= used;
            nbits -= used;
            ended = true;
            break;
          }
          // A code longer than the table: walked on within the bits at hand,
          // then the buffer is refilled.
          int node = static_cast<int>(entry_node(e));
          unsigned at = used;
          while (node >= 0 && at < nbits) node = u.child[node][(buf >> at++) & 1];
          if (node < 0) {
            const unsigned symbol = static_cast<unsigned>(-(node + 1));
            if (symbol == END_SYMBOL) {
              ended = true;
            } else {
              *dst++ = static_cast<unsigned char>(symbol);
            }
            buf >>= at;
            nbits -= at;
          } else {
            long_code = true;  // walked below, bit by bit
          }
          break;
        }
      }
      const size_t consumed = static_cast<size_t>(p - base) * 8 - nbits;
      c.pos = consumed >> 3;
      c.bit = static_cast<unsigned>(consumed & 7);
      o = static_cast<size_t>(dst - out);
      if (ended) {
        finish(u, in, c);
        return o;
      }
    }
    if (o < room) {
      const int symbol = walk_symbol(u, in, c);
      if (symbol < 0 || symbol == static_cast<int>(END_SYMBOL)) {
        finish(u, in, c);
        break;
      }
      out[o++] = static_cast<unsigned char>(symbol);
    }
    settle(u, in, c);
  }
  return o;
}
