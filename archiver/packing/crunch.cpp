// The crunch encoder.
//
// While the table grows the index is a small hash of the pairs added so far:
// a file of a few kilobytes never fills the table, and a direct index over
// every possible pair (2 MiB) would cost it a cache miss, and at first a
// page fault, on nearly every lookup. Once the table is full and much of the
// stream is left, the pairs are also put into that direct index.
#include "archiver/packing/crunch.h"

#include <bit>
#include <cstring>

// The pointers set, all else zero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
CrunchEncoder shared_crunch_encoder{.table = &shared_crunch_table, .stops = &PROGRAM_STOPS};
#pragma GCC diagnostic pop

namespace {

constexpr unsigned SLOT_BITS = 12;
constexpr uint32_t SLOT_MASK = (1u << SLOT_BITS) - 1;
static_assert(CRUNCH_TABLE_SIZE == 1 << SLOT_BITS);

constexpr unsigned BUCKET_BITS = CrunchEncoder::BUCKET_BITS;
constexpr unsigned BUCKETS = CrunchEncoder::BUCKETS;
constexpr size_t CODE_BLOCK = CrunchEncoder::CODE_BLOCK;
static_assert(CRUNCH_NEW_ENTRIES < BUCKETS);

// A pair's key, predecessor << 8 | byte (20 bits); a cell holds it above the
// slot the pair was added in, and 0 when empty (no added pair ever takes
// slot 0, which byte 0x01 holds).
inline unsigned pair_key(unsigned predecessor, unsigned byte) { return (predecessor << 8) | byte; }

// 3840 pairs at most in 16384 cells, so that a lookup nearly always ends in
// the pair's home bucket (found there, or the bucket not full). A bucket's
// low cell fills first; a pair whose home is full goes to the first later
// bucket that is not (wrapping), so a lookup goes on past full buckets only.
inline unsigned home_bucket(unsigned key) { return (key * 0x9E3779B1u) >> (32 - BUCKET_BITS); }

// Slot of the pair with this key, or 0 for none (an empty cell matches key
// 0 only to give slot 0).
inline unsigned hashed_slot(const CrunchEncoder& e, unsigned key) {
  for (unsigned b = home_bucket(key);; b = (b + 1) & (BUCKETS - 1)) {
    const uint64_t bucket = e.pair_bucket[b];
    const uint32_t low = static_cast<uint32_t>(bucket);
    const uint32_t high = static_cast<uint32_t>(bucket >> 32);
    if ((low >> SLOT_BITS) == key) return low & SLOT_MASK;
    if ((high >> SLOT_BITS) == key) return high & SLOT_MASK;
    if (high == 0) return 0;
  }
}

// The direct index is filled when the table is full and at least this many
// bytes are left in the call; emptied again by the next start.
constexpr size_t DIRECT_AFTER = 32 * 1024;

// A counted call past a full table of at least this many bytes chooses the
// way of the next one.
constexpr size_t SINGLES_SAMPLE = 4096;

void direct_fill(CrunchEncoder& e) {
  for (unsigned i = 0; i < e.added_count; ++i) {
    e.pair_direct[e.added_cell[i] >> SLOT_BITS] = static_cast<uint16_t>(e.added_cell[i] & SLOT_MASK);
  }
  e.direct_filled = true;
}

// Adds the pair to the table and the hash. Needs entries_left above 0.
inline void pair_add(CrunchEncoder& e, unsigned predecessor, unsigned byte) {
  const unsigned key = pair_key(predecessor, byte);
  const unsigned slot = static_cast<unsigned>(entry_add(*e.table, predecessor, byte));
  const uint32_t cell = (key << SLOT_BITS) | slot;
  const unsigned length = e.code_length[predecessor] + 1u;
  e.code_length[slot] = static_cast<uint16_t>(length);
  if (length > e.longest) e.longest = length;
  e.added_cell[e.added_count++] = cell;
  unsigned b = home_bucket(key);
  while ((e.pair_bucket[b] >> 32) != 0) b = (b + 1) & (BUCKETS - 1);
  if (e.pair_bucket[b] == 0) {
    e.pair_bucket[b] = cell;
    e.filled_bucket[e.filled_count++] = static_cast<uint16_t>(b);
  } else {
    e.pair_bucket[b] |= static_cast<uint64_t>(cell) << 32;
  }
  --e.table->entries_left;
}

constexpr uint8_t PAIR_IN = 1;
constexpr uint8_t PAIR_EXTENDED = 2;

// The index into pair_state of the two bytes from p on.
inline unsigned two_bytes(const unsigned char* p) { return p[0] | (unsigned{p[1]} << 8); }

// pair_state's index of the added pair in cell whose predecessor is a
// single byte, else -1.
inline int pair_state_index(const CrunchEncoder& e, uint32_t cell) {
  const unsigned key = cell >> SLOT_BITS;
  const unsigned predecessor = key >> 8;
  if (e.code_length[predecessor] != 1) return -1;
  return static_cast<int>(e.table->entry[predecessor].follower | ((key & 0xFF) << 8));
}

// Writes n bytes of the stream: into the held bytes while they fit, else
// (the held ones first) to destination.
void stream_write(CrunchEncoder& e, const unsigned char* p, size_t n, File* destination) {
  if (e.holding) {
    if (n <= CRUNCH_HOLD_SIZE - e.held_len) {
      std::memcpy(e.held + e.held_len, p, n);
      e.held_len += n;
      return;
    }
    e.holding = false;
    if (destination != nullptr && !file_write(destination, e.held, e.held_len)) {
      pack_stop_temp_write_fail(*e.stops);
    }
    e.held_len = 0;
  }
  if (destination != nullptr && !file_write(destination, p, n)) pack_stop_temp_write_fail(*e.stops);
}

}  // namespace

void crunch_hold(CrunchEncoder& e) {
  e.holding = true;
  e.held_len = 0;
}

bool crunch_held(const CrunchEncoder& e, FileBytes* bytes) {
  *bytes = FileBytes{e.held, e.held_len};
  return e.holding;
}

namespace {

// Adds n codes to the size as crunch_write_codes would lay them out.
void count_codes(CrunchEncoder& e, size_t n) {
  int16_t& half = e.table->write_half;
  size_t o = 0;
  if (n > 0 && half >= 0) {
    o = 2;
    half = -1;
    --n;
  }
  o += n / 2 * 3;
  if (n % 2 != 0) {
    ++o;
    half = 0;
  }
  e.size = static_cast<int32_t>(static_cast<uint32_t>(e.size) + static_cast<uint32_t>(o));
}

}  // namespace

void crunch_count_only(CrunchEncoder& e) {
  e.counting = true;
  e.holding = false;
  e.held_len = 0;
}

namespace {

inline void store_be64(unsigned char* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

}  // namespace

void crunch_write_codes(CrunchEncoder& e, const uint16_t* codes, size_t n, File* destination) {
  if (e.counting) {
    count_codes(e, n);
    return;
  }
  unsigned char* const out = e.code_bytes;
  int16_t& half = e.table->write_half;
  size_t o = 0;
  size_t i = 0;
  if (n > 0 && half >= 0) {
    out[o++] = static_cast<unsigned char>((half << 4) | ((codes[0] >> 8) & 0x0F));
    out[o++] = static_cast<unsigned char>(codes[0] & 0xFF);
    half = -1;
    i = 1;
  }
  // Four codes are 48 bits, stored high byte first as six bytes of an
  // eight-byte store (the two past them are overwritten next).
  for (; i + 4 <= n; i += 4) {
    const uint64_t four = (uint64_t{codes[i]} << 52) | (uint64_t{codes[i + 1]} << 40) |
                          (uint64_t{codes[i + 2]} << 28) | (uint64_t{codes[i + 3]} << 16);
    store_be64(out + o, four);
    o += 6;
  }
  for (; i + 2 <= n; i += 2) {
    const unsigned a = codes[i];
    const unsigned b = codes[i + 1];
    out[o] = static_cast<unsigned char>(a >> 4);
    out[o + 1] = static_cast<unsigned char>(((a & 0x0F) << 4) | (b >> 8));
    out[o + 2] = static_cast<unsigned char>(b & 0xFF);
    o += 3;
  }
  if (i < n) {
    out[o++] = static_cast<unsigned char>((codes[i] >> 4) & 0xFF);
    half = static_cast<int16_t>(codes[i] & 0x0F);
  }
  e.size = static_cast<int32_t>(static_cast<uint32_t>(e.size) + static_cast<uint32_t>(o));
  stream_write(e, out, o, destination);
}

void crunch_flush_codes(CrunchEncoder& e, File* destination) {
  int16_t& half = e.table->write_half;
  if (half < 0) return;
  const unsigned char last = static_cast<unsigned char>(half << 4);
  half = -1;
  ++e.size;
  if (!e.counting) stream_write(e, &last, 1, destination);
}

void crunch_start(CrunchEncoder& e) {
  table_init(*e.table);
  e.table->entries_left = CRUNCH_NEW_ENTRIES;
  e.first_byte = true;
  e.size = 0;
  e.holding = false;
  e.counting = false;
  e.singles = false;
  e.held_len = 0;
  for (unsigned b = 0; b < 256; ++b) e.code_length[single_byte_code[b]] = 1;
  e.longest = 1;
  for (unsigned i = 0; i < e.filled_count; ++i) e.pair_bucket[e.filled_bucket[i]] = 0;
  e.filled_count = 0;
  if (e.direct_filled) {
    for (unsigned i = 0; i < e.added_count; ++i) e.pair_direct[e.added_cell[i] >> SLOT_BITS] = 0;
    e.direct_filled = false;
  }
  if (e.pairs_marked) {
    for (unsigned i = 0; i < e.added_count; ++i) {
      const int k = pair_state_index(e, e.added_cell[i]);
      if (k >= 0) e.pair_state[k] = 0;
    }
    e.pairs_marked = false;
  }
  e.added_count = 0;
}

namespace {

// Of the slots, which ones a pair extends; then the state of every pair of
// two bytes. Run when the table is full.
void pairs_mark(CrunchEncoder& e) {
  uint64_t extended[CRUNCH_TABLE_SIZE / 64] = {};
  for (unsigned i = 0; i < e.added_count; ++i) {
    const unsigned predecessor = e.added_cell[i] >> (SLOT_BITS + 8);
    extended[predecessor / 64] |= uint64_t{1} << (predecessor % 64);
  }
  for (unsigned i = 0; i < e.added_count; ++i) {
    const int k = pair_state_index(e, e.added_cell[i]);
    if (k < 0) continue;
    const unsigned slot = e.added_cell[i] & SLOT_MASK;
    e.pair_state[k] = ((extended[slot / 64] >> (slot % 64)) & 1) != 0 ? PAIR_IN | PAIR_EXTENDED : PAIR_IN;
  }
  e.pairs_marked = true;
}

// With the table full, a byte either extends the string or sends its code;
// the code is stored either way and counted only on a miss. Codes are
// written as pending_code fills; returns the count left in it.
template <class Lookup>
size_t crunch_full(CrunchEncoder& e, const unsigned char* p, size_t i, size_t n, unsigned* code_io, size_t codes,
                   File* destination, Lookup slot_of) {
  uint16_t* const pending = e.pending_code;
  unsigned code = *code_io;
  for (; i < n; ++i) {
    const unsigned b = p[i];
    const unsigned r = slot_of(pair_key(code, b));
    pending[codes] = static_cast<uint16_t>(code);
    codes += r == 0;
    code = r != 0 ? r : single_byte_code[b];
    if (codes == CODE_BLOCK) {
      crunch_write_codes(e, pending, codes, destination);
      codes = 0;
    }
  }
  *code_io = code;
  return codes;
}

// The same for a stream only counted: returns the number of codes sent.
template <class Lookup>
size_t count_full(const unsigned char* p, size_t i, size_t n, unsigned* code_io, Lookup slot_of) {
  unsigned code = *code_io;
  size_t sent = 0;
  for (; i < n; ++i) {
    const unsigned b = p[i];
    const unsigned r = slot_of(pair_key(code, b));
    sent += r == 0;
    code = r != 0 ? r : single_byte_code[b];
  }
  *code_io = code;
  return sent;
}

// The bits set in v, without the library call std::popcount makes where
// the build may not assume the processor's instruction.
inline unsigned bits_set(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((v * 0x0101010101010101u) >> 56);
}

// Bit k of the result: bit 0 of byte k of v.
inline uint64_t low_bits_of_bytes(uint64_t v) { return ((v & 0x0101010101010101u) * 0x0102040810204080u) >> 56; }

// One step of a string of one byte, p[i - 1], for a counted stream: false
// where a longer string than a pair starts at i, or the pair is cut by the
// block's end: the index is needed from there.
inline bool count_single_step(const uint8_t* state, const unsigned char* p, size_t* i, size_t n, size_t* sent) {
  const unsigned pair = state[two_bytes(p + *i - 1)];
  if (pair == 0) {
    ++*sent;
    ++*i;
    return true;
  }
  if (pair != PAIR_IN || *i + 1 == n) return false;
  ++*sent;
  *i += 2;
  return true;
}

// Counts the codes of a stream only counted from i on, where the string is
// the one byte p[i - 1], up to where the index is needed again (or n);
// returns that place. Past a few steps one at a time (text mostly leaves
// there), 64 places are taken at once: from their pair states, which
// places start a string follows from bit arithmetic, with no branch per
// byte.
size_t count_singles(const CrunchEncoder& e, const unsigned char* p, size_t i, size_t n, size_t* sent) {
  const uint8_t* const state = e.pair_state;
  for (int step = 0; step < 4; ++step) {
    if (i >= n || !count_single_step(state, p, &i, n, sent)) return i;
  }
  constexpr uint64_t EVEN = 0x5555555555555555u;
  // Place i + 64 must exist: a pair at i + 63 ends with the byte after it.
  while (i + 65 <= n) {
    uint64_t in = 0;        // bit j: the pair ending at i + j is in the table
    uint64_t extended = 0;  // bit j: and a longer string extends it
    for (unsigned j = 0; j < 64; j += 8) {
      uint64_t v = 0;
      for (unsigned b = 0; b < 8; ++b) v |= uint64_t{state[two_bytes(p + i + j + b - 1)]} << (8 * b);
      in |= low_bits_of_bytes(v) << j;
      extended |= low_bits_of_bytes(v >> 1) << j;
    }
    // Each place taken sends one code. At place k the string is the byte
    // before it; where the pair ending at k is in the table the string is
    // that pair, and it takes place k + 1 too (the byte there is the one
    // that misses). Place i is taken, so along a stretch of places whose
    // pairs are in the table every other place from the stretch's first is
    // a pair taken (paired), and every other place of the window is taken
    // alone.
    const uint64_t first = in & ~(in << 1);
    const uint64_t from_even = in & ~(in + (first & EVEN));  // stretches that begin at an even place
    const uint64_t paired = (from_even & EVEN) | (in & ~from_even & ~EVEN);
    const uint64_t longer = paired & extended;
    if (longer != 0) {
      const unsigned s = static_cast<unsigned>(std::countr_zero(longer));
      *sent += s - bits_set(paired & ((uint64_t{1} << s) - 1));
      return i + s;
    }
    *sent += 64 - bits_set(paired & ~(uint64_t{1} << 63));
    i += 64 + (paired >> 63);
  }
  while (i < n) {
    if (!count_single_step(state, p, &i, n, sent)) return i;
  }
  return i;
}

// As count_full, for a stream whose strings are mostly one or two bytes
// long (dense data): after each code sent, count_singles takes over.
template <class Lookup>
size_t count_full_singles(const CrunchEncoder& e, const unsigned char* p, size_t i, size_t n, unsigned* code_io,
                          Lookup slot_of) {
  unsigned code = *code_io;
  size_t sent = 0;
  while (i < n) {
    const unsigned r = slot_of(pair_key(code, p[i]));
    if (r != 0) {
      code = r;
      ++i;
      continue;
    }
    ++sent;
    i = count_singles(e, p, i + 1, n, &sent);
    code = single_byte_code[p[i - 1]];
  }
  *code_io = code;
  return sent;
}

}  // namespace

void crunch_block(CrunchEncoder& e, const unsigned char* p, size_t n, File* destination) {
  if (n == 0) return;
  size_t i = 0;
  if (e.first_byte) {
    e.current_code = single_byte_code[p[0]];
    e.first_byte = false;
    i = 1;
  }
  unsigned code = e.current_code;
  size_t codes = 0;
  // While the table grows, each miss adds a pair.
  for (; i < n && e.table->entries_left != 0; ++i) {
    const unsigned b = p[i];
    const unsigned r = hashed_slot(e, pair_key(code, b));
    if (r != 0) {
      code = r;
      continue;
    }
    e.pending_code[codes++] = static_cast<uint16_t>(code);
    pair_add(e, code, b);
    code = single_byte_code[b];
    if (codes == CODE_BLOCK) {
      crunch_write_codes(e, e.pending_code, codes, destination);
      codes = 0;
    }
  }
  if (i < n && !e.pairs_marked) pairs_mark(e);
  if (i < n && !e.direct_filled && n - i >= DIRECT_AFTER) direct_fill(e);
  if (e.counting) {
    crunch_write_codes(e, e.pending_code, codes, destination);
    size_t sent;
    const size_t from = i;
    const auto direct_slot = [direct = e.pair_direct](unsigned key) { return unsigned{direct[key]}; };
    const auto hashed = [&e](unsigned key) { return hashed_slot(e, key); };
    if (e.singles) {
      sent = e.direct_filled ? count_full_singles(e, p, i, n, &code, direct_slot)
                             : count_full_singles(e, p, i, n, &code, hashed);
    } else {
      sent = e.direct_filled ? count_full(p, i, n, &code, direct_slot) : count_full(p, i, n, &code, hashed);
    }
    // The way of the next call, from the codes of this one: the singles' way
    // costs text more than it saves, and saves dense data half the time.
    if (n - from >= SINGLES_SAMPLE) e.singles = 4 * sent > 3 * (n - from);
    count_codes(e, sent);
    e.current_code = static_cast<uint16_t>(code);
    return;
  }
  if (e.direct_filled) {
    const uint16_t* const direct = e.pair_direct;
    codes = crunch_full(e, p, i, n, &code, codes, destination, [direct](unsigned key) { return unsigned{direct[key]}; });
  } else {
    codes = crunch_full(e, p, i, n, &code, codes, destination, [&e](unsigned key) { return hashed_slot(e, key); });
  }
  crunch_write_codes(e, e.pending_code, codes, destination);
  e.current_code = static_cast<uint16_t>(code);
}

// With no byte put there is no code to write: the stream stays empty.
void crunch_finish(CrunchEncoder& e, File* destination) {
  if (e.first_byte) return;
  crunch_write_codes(e, &e.current_code, 1, destination);
  crunch_flush_codes(e, destination);
}
