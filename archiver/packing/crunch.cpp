// The crunch encoder. Pairs are looked up through a direct index kept beside
// the table: the table's slot rules still place every entry, the index only
// finds an entry in one step where its chain would take several.
#include "archiver/packing/crunch.h"

#include "archiver/common/fatal.h"
#include "archiver/packing/crunch_table.h"

int32_t crunched_size = 0;

namespace {

uint16_t current_code = 0;
bool first_byte = true;

// Slot of each added pair by its key, predecessor << 8 | byte; 0 for none,
// since no added entry ever takes slot 0 (byte 0x01 holds it). The keys
// added since crunch_start are kept so that the next start clears only them.
constexpr unsigned PAIR_KEYS = CRUNCH_TABLE_SIZE << 8;
uint16_t pair_slot[PAIR_KEYS];
uint32_t added_key[CRUNCH_NEW_ENTRIES];
unsigned added_count = 0;

inline unsigned pair_key(unsigned predecessor, unsigned byte) { return (predecessor << 8) | byte; }

// Adds the pair to the table and the index. Needs entries_left above 0.
inline void pair_add(unsigned predecessor, unsigned byte) {
  const unsigned key = pair_key(predecessor, byte);
  pair_slot[key] = static_cast<uint16_t>(entry_add(predecessor, byte));
  added_key[added_count++] = key;
  --entries_left;
}

// Codes waiting to be laid out and written by crunch_block.
constexpr size_t CODE_BLOCK = 8192;
uint16_t pending_code[CODE_BLOCK];
unsigned char code_bytes[CODE_BLOCK * 3 / 2 + 2];

}  // namespace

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
  if (destination != nullptr && !file_write(destination, code_bytes, o)) stop_temp_write_fail();
}

void crunch_flush_codes(File* destination) {
  if (crunch_write_half < 0) return;
  const unsigned char last = static_cast<unsigned char>(crunch_write_half << 4);
  crunch_write_half = -1;
  ++crunched_size;
  if (destination != nullptr && !file_write(destination, &last, 1)) stop_temp_write_fail();
}

void crunch_start() {
  table_init();
  entries_left = CRUNCH_NEW_ENTRIES;
  first_byte = true;
  crunched_size = 0;
  for (unsigned i = 0; i < added_count; ++i) pair_slot[added_key[i]] = 0;
  added_count = 0;
}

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
    const unsigned r = pair_slot[pair_key(code, b)];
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
  // With the table full, a byte either extends the string or sends its code;
  // the code is stored either way and counted only on a miss.
  for (; i < n; ++i) {
    const unsigned b = p[i];
    const unsigned r = pair_slot[pair_key(code, b)];
    pending_code[codes] = static_cast<uint16_t>(code);
    codes += r == 0;
    code = r != 0 ? r : single_byte_code[b];
    if (codes == CODE_BLOCK) {
      crunch_write_codes(pending_code, codes, destination);
      codes = 0;
    }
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
