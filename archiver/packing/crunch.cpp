// The crunch encoder. Pairs are looked up through an index kept beside the
// table: the table's slot rules still place every entry, the index only
// finds an entry in one step where its chain would take several.
//
// While the table grows the index is a small hash of the pairs added so far,
// which stays in the first-level cache: a file of a few kilobytes never
// fills the table, and a direct index over every possible pair (2 MiB) would
// cost it a cache miss, and at first a page fault, on nearly every lookup.
// Once the table is full and much of the stream is left, the pairs are also
// put into that direct index, where a lookup is one load and nothing more.
#include "archiver/packing/crunch.h"

#include <cstring>

#include "archiver/common/fatal.h"
#include "archiver/packing/crunch_table.h"

int32_t crunched_size = 0;

namespace {

uint16_t current_code = 0;
bool first_byte = true;

constexpr unsigned SLOT_BITS = 12;
constexpr uint32_t SLOT_MASK = (1u << SLOT_BITS) - 1;
static_assert(CRUNCH_TABLE_SIZE == 1 << SLOT_BITS);

// A pair's key, predecessor << 8 | byte (20 bits); a cell holds it above the
// slot the pair was added in, and 0 when empty (no added pair ever takes
// slot 0, which byte 0x01 holds). The cells added since crunch_start.
inline unsigned pair_key(unsigned predecessor, unsigned byte) { return (predecessor << 8) | byte; }
uint32_t added_cell[CRUNCH_NEW_ENTRIES];
unsigned added_count = 0;

// The hash: buckets of two cells, a bucket one 64-bit word, 3840 pairs at
// most in 16384 cells, so that a lookup nearly always ends in the pair's
// home bucket (found there, or the bucket not full). A bucket's low cell
// fills first; a pair whose home is full goes to the first later bucket that
// is not (wrapping), so a lookup goes on past full buckets only. The buckets
// filled are kept so that the next start clears only them.
constexpr unsigned BUCKET_BITS = 13;
constexpr unsigned BUCKETS = 1u << BUCKET_BITS;
static_assert(CRUNCH_NEW_ENTRIES < BUCKETS);
uint64_t pair_bucket[BUCKETS];
uint16_t filled_bucket[CRUNCH_NEW_ENTRIES];
unsigned filled_count = 0;

inline unsigned home_bucket(unsigned key) { return (key * 0x9E3779B1u) >> (32 - BUCKET_BITS); }

// Slot of the pair with this key, or 0 for none (an empty cell matches key
// 0 only to give slot 0).
inline unsigned hashed_slot(unsigned key) {
  for (unsigned b = home_bucket(key);; b = (b + 1) & (BUCKETS - 1)) {
    const uint64_t bucket = pair_bucket[b];
    const uint32_t low = static_cast<uint32_t>(bucket);
    const uint32_t high = static_cast<uint32_t>(bucket >> 32);
    if ((low >> SLOT_BITS) == key) return low & SLOT_MASK;
    if ((high >> SLOT_BITS) == key) return high & SLOT_MASK;
    if (high == 0) return 0;
  }
}

// The direct index: the slot of every pair of the full table by its key, 0
// for none; filled when the table is full and enough of the stream is left,
// emptied again by the next start.
constexpr size_t DIRECT_AFTER = 32 * 1024;  // bytes left in the call, at least
uint16_t pair_direct[CRUNCH_TABLE_SIZE << 8];
bool direct_filled = false;

void direct_fill() {
  for (unsigned i = 0; i < added_count; ++i) {
    pair_direct[added_cell[i] >> SLOT_BITS] = static_cast<uint16_t>(added_cell[i] & SLOT_MASK);
  }
  direct_filled = true;
}

// Adds the pair to the table and the hash. Needs entries_left above 0.
inline void pair_add(unsigned predecessor, unsigned byte) {
  const unsigned key = pair_key(predecessor, byte);
  const uint32_t cell = (key << SLOT_BITS) | static_cast<uint32_t>(entry_add(predecessor, byte));
  added_cell[added_count++] = cell;
  unsigned b = home_bucket(key);
  while ((pair_bucket[b] >> 32) != 0) b = (b + 1) & (BUCKETS - 1);
  if (pair_bucket[b] == 0) {
    pair_bucket[b] = cell;
    filled_bucket[filled_count++] = static_cast<uint16_t>(b);
  } else {
    pair_bucket[b] |= static_cast<uint64_t>(cell) << 32;
  }
  --entries_left;
}

// Codes waiting to be laid out and written by crunch_block.
constexpr size_t CODE_BLOCK = 8192;
uint16_t pending_code[CODE_BLOCK];
unsigned char code_bytes[CODE_BLOCK * 3 / 2 + 2];

// The stream held in memory after crunch_hold, while it fits.
unsigned char held[CRUNCH_HOLD_SIZE];
size_t held_len = 0;
bool holding = false;

// Writes n bytes of the stream: into the held bytes while they fit, else
// (the held ones first) to destination.
void stream_write(const unsigned char* p, size_t n, File* destination) {
  if (holding) {
    if (n <= CRUNCH_HOLD_SIZE - held_len) {
      std::memcpy(held + held_len, p, n);
      held_len += n;
      return;
    }
    holding = false;
    if (destination != nullptr && !file_write(destination, held, held_len)) stop_temp_write_fail();
    held_len = 0;
  }
  if (destination != nullptr && !file_write(destination, p, n)) stop_temp_write_fail();
}

}  // namespace

void crunch_hold() {
  holding = true;
  held_len = 0;
}

bool crunch_held(FileBytes* bytes) {
  *bytes = FileBytes{held, held_len};
  return holding;
}

void crunch_write_codes(const uint16_t* codes, size_t n, File* destination) {
  size_t o = 0;
  size_t i = 0;
  if (n > 0 && crunch_write_half >= 0) {
    code_bytes[o++] = static_cast<unsigned char>((crunch_write_half << 4) | ((codes[0] >> 8) & 0x0F));
    code_bytes[o++] = static_cast<unsigned char>(codes[0] & 0xFF);
    crunch_write_half = -1;
    i = 1;
  }
  for (; i + 2 <= n; i += 2) {
    const unsigned a = codes[i];
    const unsigned b = codes[i + 1];
    code_bytes[o] = static_cast<unsigned char>(a >> 4);
    code_bytes[o + 1] = static_cast<unsigned char>(((a & 0x0F) << 4) | (b >> 8));
    code_bytes[o + 2] = static_cast<unsigned char>(b & 0xFF);
    o += 3;
  }
  if (i < n) {
    code_bytes[o++] = static_cast<unsigned char>((codes[i] >> 4) & 0xFF);
    crunch_write_half = static_cast<int16_t>(codes[i] & 0x0F);
  }
  crunched_size = static_cast<int32_t>(static_cast<uint32_t>(crunched_size) + static_cast<uint32_t>(o));
  stream_write(code_bytes, o, destination);
}

void crunch_flush_codes(File* destination) {
  if (crunch_write_half < 0) return;
  const unsigned char last = static_cast<unsigned char>(crunch_write_half << 4);
  crunch_write_half = -1;
  ++crunched_size;
  stream_write(&last, 1, destination);
}

void crunch_start() {
  table_init();
  entries_left = CRUNCH_NEW_ENTRIES;
  first_byte = true;
  crunched_size = 0;
  holding = false;
  held_len = 0;
  for (unsigned i = 0; i < filled_count; ++i) pair_bucket[filled_bucket[i]] = 0;
  filled_count = 0;
  if (direct_filled) {
    for (unsigned i = 0; i < added_count; ++i) pair_direct[added_cell[i] >> SLOT_BITS] = 0;
    direct_filled = false;
  }
  added_count = 0;
}

namespace {

// With the table full, a byte either extends the string or sends its code;
// the code is stored either way and counted only on a miss. Codes are
// written as pending_code fills; returns the count left in it.
template <class Lookup>
size_t crunch_full(const unsigned char* p, size_t i, size_t n, unsigned* code_io, size_t codes, File* destination,
                   Lookup slot_of) {
  unsigned code = *code_io;
  for (; i < n; ++i) {
    const unsigned b = p[i];
    const unsigned r = slot_of(pair_key(code, b));
    pending_code[codes] = static_cast<uint16_t>(code);
    codes += r == 0;
    code = r != 0 ? r : single_byte_code[b];
    if (codes == CODE_BLOCK) {
      crunch_write_codes(pending_code, codes, destination);
      codes = 0;
    }
  }
  *code_io = code;
  return codes;
}

}  // namespace

void crunch_block(const unsigned char* p, size_t n, File* destination) {
  if (n == 0) return;
  size_t i = 0;
  if (first_byte) {
    current_code = single_byte_code[p[0]];
    first_byte = false;
    i = 1;
  }
  unsigned code = current_code;
  size_t codes = 0;
  // While the table grows, each miss adds a pair.
  for (; i < n && entries_left != 0; ++i) {
    const unsigned b = p[i];
    const unsigned r = hashed_slot(pair_key(code, b));
    if (r != 0) {
      code = r;
      continue;
    }
    pending_code[codes++] = static_cast<uint16_t>(code);
    pair_add(code, b);
    code = single_byte_code[b];
    if (codes == CODE_BLOCK) {
      crunch_write_codes(pending_code, codes, destination);
      codes = 0;
    }
  }
  if (i < n && !direct_filled && n - i >= DIRECT_AFTER) direct_fill();
  if (direct_filled) {
    codes = crunch_full(p, i, n, &code, codes, destination, [](unsigned key) { return unsigned{pair_direct[key]}; });
  } else {
    codes = crunch_full(p, i, n, &code, codes, destination, hashed_slot);
  }
  crunch_write_codes(pending_code, codes, destination);
  current_code = static_cast<uint16_t>(code);
}

// With no byte put there is no code to write: the stream stays empty.
void crunch_finish(File* destination) {
  if (first_byte) return;
  crunch_write_codes(&current_code, 1, destination);
  crunch_flush_codes(destination);
}
