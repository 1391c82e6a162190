// Huffman unsqueeze decoder: a table lookup per one or two symbols, the tree
// walked bit by bit only for codes longer than the table and near the end
// of the buffered bytes.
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

// Table entry: bits used (bits 0-4), symbol count 0..2 (bits 5-6), first
// symbol or, for a count of 0, the record to go on from (bits 7-15), second
// symbol (bits 16-23).
constexpr uint32_t entry(unsigned used, unsigned count, unsigned first, unsigned second = 0) {
  return used | (count << 5) | (first << 7) | (second << 16);
}
inline unsigned entry_used(uint32_t e) { return e & 31; }
inline unsigned entry_count(uint32_t e) { return (e >> 5) & 3; }
inline unsigned entry_first(uint32_t e) { return (e >> 7) & 0x1FF; }
inline unsigned entry_second(uint32_t e) { return (e >> 16) & 0xFF; }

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
// lead from the root to node; recursion ends at the table's width, so a
// cycle costs no more than a tree.
void fill(Unsqueezer& u, int node, unsigned depth, unsigned code) {
  const unsigned size = 1u << u.table_bits;
  for (unsigned bit = 0; bit < 2; ++bit) {
    const int c = u.child[node][bit];
    const unsigned next_code = code | (bit << depth);
    const unsigned next_depth = depth + 1;
    if (c < 0) {
      const uint32_t e = entry(next_depth, 1, static_cast<unsigned>(-(c + 1)));
      for (unsigned i = next_code; i < size; i += 1u << next_depth) u.table[i] = e;
    } else if (next_depth == u.table_bits) {
      u.table[next_code] = entry(next_depth, 0, static_cast<unsigned>(c));
    } else {
      fill(u, c, next_depth, next_code);
    }
  }
}

// Where a byte symbol leaves room in its pattern for a whole second one, the
// entry takes both. From the top down, so that the entry of the rest is
// still a single one when it is read.
void pair_up(Unsqueezer& u) {
  for (unsigned i = (1u << u.table_bits); i-- > 0;) {
    const uint32_t e = u.table[i];
    if (entry_count(e) != 1 || entry_first(e) == END_SYMBOL) continue;
    const unsigned used = entry_used(e);
    const uint32_t next = u.table[i >> used];
    if (entry_count(next) != 1 || entry_first(next) == END_SYMBOL) continue;
    if (used + entry_used(next) > u.table_bits) continue;
    u.table[i] = entry(used + entry_used(next), 2, entry_first(e), entry_first(next));
  }
}

inline uint64_t load_le64(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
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
  u.table_bits = in.left >= 0 && in.left < SMALL_ENTRY ? SMALL_TABLE_BITS : UNSQUEEZE_TABLE_BITS;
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
  pair_up(u);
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
    // Eight bytes at hand give at least 57 bits: four table lookups, or a
    // longer code found within them. Each lookup writes two bytes and keeps
    // those it decoded.
    bool slow = false;
    while (!slow && c.pos + 8 <= c.size && o + 8 <= room) {
      uint64_t w = load_le64(c.data + c.pos) >> c.bit;
      const unsigned valid = 64 - c.bit;
      unsigned taken = 0;
      for (int k = 0; k < 4; ++k) {
        const uint32_t e = u.table[w & mask];
        unsigned used = entry_used(e);
        unsigned symbol = entry_first(e);
        unsigned count = entry_count(e);
        if (count == 0) {
          // A code longer than the table: the walk goes on from its record.
          int node = static_cast<int>(symbol);
          while (node >= 0 && taken + used < valid) node = u.child[node][(w >> used++) & 1];
          if (node >= 0) {  // not within these bits: walked below
            slow = true;
            break;
          }
          symbol = static_cast<unsigned>(-(node + 1));
          count = 1;
        }
        taken += used;
        w = used < 64 ? w >> used : 0;  // a code may use all 64 bits
        if (symbol == END_SYMBOL) {
          c.bit += taken;
          c.pos += c.bit >> 3;
          c.bit &= 7;
          finish(u, in, c);
          return o;
        }
        out[o] = static_cast<unsigned char>(symbol);
        out[o + 1] = static_cast<unsigned char>(entry_second(e));
        o += count;
        if (valid - taken < UNSQUEEZE_TABLE_BITS) break;
      }
      c.bit += taken;
      c.pos += c.bit >> 3;
      c.bit &= 7;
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
