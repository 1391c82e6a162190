// Huffman unsqueeze decoder: a table lookup per one to three symbols over a
// 64-bit bit buffer, the tree walked bit by bit only for codes longer than
// the table and near the end of the buffered bytes. Where the output block
// has room, two chains of lookups run interleaved, the second from further
// on in the bytes (see two_lanes).
//
// The bytes of the bit stream are looked at in the archive's buffer before
// they are taken: a byte counts as read once one of its bits is used, as
// when the tree is walked one bit at a time, so the archive ends where that
// walk would leave it.
#include "archiver/packing/unsqueeze.h"

#include <bit>
#include <cstdint>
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

// The state of a run of table lookups over the bytes at hand.
struct FastRun {
  const unsigned char* p;  // the next bytes to load into buf
  unsigned char* dst;
  uint64_t buf;
  unsigned nbits;  // bits in buf
  bool ended;      // the end symbol was decoded
};

// Table lookups while eight bytes are left to load and sixteen to write.
// Stops at the end symbol, or before a code longer than the bits at hand
// (then walked bit by bit by the caller).
template <unsigned BITS>
bool fast_run(const Unsqueezer& u, const Cursor& c, unsigned char* const dst_end, FastRun& r,
              size_t groups) {
  constexpr uint64_t MASK = (uint64_t{1} << BITS) - 1;
  const uint32_t* const table = u.table;
  const unsigned char* p = r.p;
  const unsigned char* const last_load = c.data + c.size - 8;
  unsigned char* dst = r.dst;
  uint64_t buf = r.buf;
  unsigned nbits = r.nbits;
  bool counted_out = false;
  for (;;) {
    if (p > last_load || dst > dst_end) break;
    if (groups-- == 0) {
      counted_out = true;
      break;
    }
    buf |= load_le64(p) << nbits;
    p += (63 - nbits) >> 3;
    nbits |= 56;
    uint32_t e = table[buf & MASK];
    bool special = false;
    // Four lookups of whole symbols in a row, the usual case; the first
    // entry of another kind leaves the row with e holding it.
    for (int k = 0; k < 4; ++k) {
      if (entry_count(e) == 0) {
        special = true;
        break;
      }
      store_le32(dst, entry_symbols(e));
      dst += entry_count(e);
      buf >>= entry_used(e);
      nbits -= entry_used(e);
      if (k < 3) e = table[buf & MASK];
    }
    if (!special) continue;
    const unsigned used = entry_used(e);
    if (entry_node(e) == END_NODE) {
      buf >>= used;
      nbits -= used;
      r.ended = true;
      break;
    }
    // A code longer than the table: walked on within the bits at hand.
    int node = static_cast<int>(entry_node(e));
    unsigned at = used;
    while (node >= 0 && at < nbits) node = u.child[node][(buf >> at++) & 1];
    if (node >= 0) break;  // walked by the caller, bit by bit
    const unsigned symbol = static_cast<unsigned>(-(node + 1));
    buf >>= at;
    nbits -= at;
    if (symbol == END_SYMBOL) {
      r.ended = true;
      break;
    }
    *dst++ = static_cast<unsigned char>(symbol);
  }
  r.p = p;
  r.dst = dst;
  r.buf = buf;
  r.nbits = nbits;
  return counted_out;
}

// One stream of whole-symbol lookups: the next bytes to load, where its
// symbols go, and its bit buffer.
struct Lane {
  const unsigned char* p;
  unsigned char* dst;
  uint64_t buf;
  unsigned nbits;
};

// The lane's position in bits from base.
inline size_t lane_at(const Lane& l, const unsigned char* base) {
  return static_cast<size_t>(l.p - base) * 8 - l.nbits;
}

// At least 56 bits in the buffer (any count up to 63 before).
inline void lane_refill(Lane& l) {
  l.buf |= load_le64(l.p) << l.nbits;
  l.p += (63 - l.nbits) >> 3;
  l.nbits |= 56;
}

// One lookup; false, the lane left as it was, at an entry without symbols.
template <unsigned BITS>
inline bool lane_step(const uint32_t* table, Lane& l) {
  const uint32_t e = table[l.buf & ((uint64_t{1} << BITS) - 1)];
  if (entry_count(e) == 0) return false;
  store_le32(l.dst, entry_symbols(e));
  l.dst += entry_count(e);
  l.buf >>= entry_used(e);
  l.nbits -= entry_used(e);
  return true;
}

// The lane's entry without symbols: a code longer than the table walked on
// within the bits at hand. False, the lane left as it was, at the end symbol
// or a code longer than those bits.
inline bool lane_long_code(const Unsqueezer& u, uint32_t e, Lane& l) {
  if (entry_node(e) == END_NODE) return false;
  int node = static_cast<int>(entry_node(e));
  unsigned at = entry_used(e);
  while (node >= 0 && at < l.nbits) node = u.child[node][(l.buf >> at++) & 1];
  if (node >= 0 || -(node + 1) == static_cast<int>(END_SYMBOL)) return false;
  *l.dst++ = static_cast<unsigned char>(-(node + 1));
  l.buf >>= at;
  l.nbits -= at;
  return true;
}

// After a lookup without symbols, the lane's long code; false when it stops.
template <unsigned BITS>
inline bool lane_other(const Unsqueezer& u, Lane& l) {
  return lane_long_code(u, u.table[l.buf & ((uint64_t{1} << BITS) - 1)], l);
}

// Room for the second lane's symbols, decoded ahead of the first's.
constexpr size_t AHEAD_SIZE = 8 * 1024;
// Below this room (or twice the input a lane takes) one lane does all.
constexpr size_t TWO_LANE_ROOM = 2 * 1024;
// Entries of the second lane whose positions are kept for the first to meet.
constexpr unsigned MEET_ENTRIES = 32;

// A prefix code finds its own symbol boundaries again a few symbols after
// starting anywhere: so a second lane starts decoding at a byte well ahead
// of the first, the two chains of lookups interleaved. The first lane (the
// true one) decodes on until it stands where one of the second lane's first
// entries began; from there both read the same bits the same way, and the
// second lane's symbols are taken as they are. Whole-symbol entries only:
// at any other entry, or when the first lane never meets the second, the
// second lane's work is dropped and false returned, r the first lane's state.
template <unsigned BITS>
bool two_lanes(const Unsqueezer& u, const Cursor& c, unsigned char* const out_end, unsigned char* ahead,
               FastRun& r) {
  const uint32_t* const table = u.table;
  const unsigned char* const base = c.data;
  const unsigned char* const last_load = base + c.size - 8;
  const size_t room_left = static_cast<size_t>(out_end - r.dst);
  const size_t half = room_left / 2 < AHEAD_SIZE ? room_left / 2 : AHEAD_SIZE;
  Lane a{r.p, r.dst, r.buf, r.nbits};
  // Each lane takes about a third of its half of the room in bytes: more
  // symbols than three a byte and the first lane runs out of room first.
  const size_t start = lane_at(a, base) / 8;
  const size_t span = (half - 256) / 3;
  if (start + 2 * span + 64 > c.size) return false;
  const size_t meet_from = (start + span) * 8;
  Lane b{base + start + span + 7, ahead, load_le64(base + start + span), 56};
  unsigned char* const a_end = r.dst + half - 64;
  unsigned char* const b_end = ahead + half - 64;
  uint32_t b_at[MEET_ENTRIES];
  uint16_t b_out[MEET_ENTRIES];
  bool b_on = true;
  bool a_on = true;
  // The second lane's first entries are noted, the first lane's lookups
  // interleaved with them.
  for (unsigned n = 0; n < MEET_ENTRIES;) {
    lane_refill(a);
    lane_refill(b);
    for (int k = 0; k < 4 && n < MEET_ENTRIES; ++k, ++n) {
      b_at[n] = static_cast<uint32_t>(lane_at(b, base));
      b_out[n] = static_cast<uint16_t>(b.dst - ahead);
      bool regroup = false;  // a long code took bits: refill first
      if (a_on && !lane_step<BITS>(table, a)) {
        a_on = lane_other<BITS>(u, a);
        regroup = true;
      }
      if (!lane_step<BITS>(table, b)) {
        regroup = true;
        if (!lane_other<BITS>(u, b)) {
          b_on = false;
          ++n;
          break;
        }
      }
      if (regroup) {
        ++n;
        break;
      }
    }
    if (!b_on) {
      // The entries noted so far stay: the first lane may still meet one.
      for (unsigned m = n; m < MEET_ENTRIES; ++m) b_at[m] = UINT32_MAX;
      break;
    }
  }
  // Both lanes on, until the first reaches the second's start.
  while (a_on && b_on && lane_at(a, base) < meet_from) {
    if (a.p > last_load || b.p > last_load || a.dst > a_end || b.dst > b_end) {
      a_on = a.p <= last_load && a.dst <= a_end;
      break;
    }
    lane_refill(a);
    lane_refill(b);
    for (int k = 0; k < 4; ++k) {
      if (!lane_step<BITS>(table, a)) {
        a_on = lane_other<BITS>(u, a);
        break;
      }
      if (!lane_step<BITS>(table, b)) {
        b_on = lane_other<BITS>(u, b);
        break;
      }
    }
  }
  // The first lane alone, entry by entry, until it meets a noted position.
  unsigned j = 0;
  while (a_on) {
    const size_t at = lane_at(a, base);
    while (j < MEET_ENTRIES && b_at[j] < at) ++j;
    if (j == MEET_ENTRIES || b_at[j] == UINT32_MAX) break;
    if (b_at[j] == at) {
      const size_t taken = static_cast<size_t>(b.dst - ahead) - b_out[j];
      std::memcpy(a.dst, ahead + b_out[j], taken);
      r = FastRun{b.p, a.dst + taken, b.buf, b.nbits, false};
      return true;
    }
    if (a.p > last_load || a.dst > a_end) break;
    lane_refill(a);
    a_on = lane_step<BITS>(table, a) || lane_other<BITS>(u, a);
  }
  r = FastRun{a.p, a.dst, a.buf, a.nbits, false};
  return false;
}

// Groups of single lookups after two lanes failed, before they are tried
// again: a stream full of long codes costs the second lane little.
constexpr size_t GROUPS_AFTER_FAILURE = 16;

// Decodes while the bytes at hand and the room last: two lanes where there
// is room for them, some groups of single lookups where they fail (an entry
// of another kind, or lanes that never met), one lane to the end.
template <unsigned BITS>
void fast_decode(const Unsqueezer& u, const Cursor& c, unsigned char* const out_end, FastRun& r) {
  unsigned char ahead[AHEAD_SIZE];
  for (;;) {
    const bool roomy = static_cast<size_t>(out_end - r.dst) >= TWO_LANE_ROOM;
    if (roomy && two_lanes<BITS>(u, c, out_end, ahead, r)) continue;
    const size_t groups = roomy ? GROUPS_AFTER_FAILURE : SIZE_MAX;
    if (!fast_run<BITS>(u, c, out_end - 16, r, groups)) return;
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
      FastRun r{c.data + 7, out + o, load_le64(c.data) >> c.bit, 56 - c.bit, false};
      switch (u.table_bits) {
        case SMALL_TABLE_BITS:
          fast_decode<SMALL_TABLE_BITS>(u, c, out + room, r);
          break;
        case MIDDLE_TABLE_BITS:
          fast_decode<MIDDLE_TABLE_BITS>(u, c, out + room, r);
          break;
        default:
          fast_decode<UNSQUEEZE_TABLE_BITS>(u, c, out + room, r);
          break;
      }
      const size_t consumed = static_cast<size_t>(r.p - c.data) * 8 - r.nbits;
      c.pos = consumed >> 3;
      c.bit = static_cast<unsigned>(consumed & 7);
      o = static_cast<size_t>(r.dst - out);
      if (r.ended) {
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
