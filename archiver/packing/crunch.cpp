// The crunch encoder. Pairs are looked up through a small hash index kept
// beside the table: the table's slot rules still place every entry, the
// index only finds an entry faster than its chain would.
#include "archiver/packing/crunch.h"

#include <cstring>

#include "archiver/frontend/fatal.h"
#include "archiver/packing/crunch_table.h"

int32_t crunched_size = 0;

namespace {

uint16_t current_code = 0;
bool first_byte = true;

// Open-addressed index of the added pairs. A cell holds the pair's key
// (predecessor << 8 | byte, 20 bits) above its code (12 bits); 0 is a free
// cell, since no added entry ever takes slot 0 (byte 0x01 holds it).
constexpr unsigned INDEX_BITS = 14;
constexpr unsigned INDEX_SIZE = 1u << INDEX_BITS;
static_assert(INDEX_SIZE >= 2 * CRUNCH_TABLE_SIZE);
uint32_t index_cell[INDEX_SIZE];

inline unsigned index_home(uint32_t key) { return (key * 2654435761u) >> (32 - INDEX_BITS); }

// Same result as entry_lookup for the encoder's table, where each pair is held once.
inline int index_lookup(unsigned predecessor, unsigned byte) {
  uint32_t key = (predecessor << 8) | byte;
  for (unsigned i = index_home(key);; i = (i + 1) & (INDEX_SIZE - 1)) {
    uint32_t cell = index_cell[i];
    if ((cell >> 12) == key && cell != 0) return static_cast<int>(cell & 0xFFF);
    if (cell == 0) return -1;
  }
}

inline void index_insert(unsigned predecessor, unsigned byte, int slot) {
  uint32_t key = (predecessor << 8) | byte;
  unsigned i = index_home(key);
  while (index_cell[i] != 0) i = (i + 1) & (INDEX_SIZE - 1);
  index_cell[i] = (key << 12) | static_cast<uint32_t>(slot);
}

}  // namespace

void crunch_start() {
  table_init();
  entries_left = CRUNCH_NEW_ENTRIES;
  first_byte = true;
  crunched_size = 0;
  std::memset(index_cell, 0, sizeof index_cell);
}

void counted_put(int byte, File* destination) {
  ++crunched_size;
  if (destination != nullptr && !file_put(destination, byte)) {
    fatal_abort("WEX> fputch: ", "Write fail (disk full?)");
  }
}

void code_write(int code, File* destination) {
  if (crunch_write_half < 0) {
    counted_put((code >> 4) & 0xFF, destination);
    crunch_write_half = static_cast<int16_t>(code & 0x0F);
  } else {
    counted_put((crunch_write_half << 4) | ((code >> 8) & 0x0F), destination);
    counted_put(code & 0xFF, destination);
    crunch_write_half = -1;
  }
}

void code_flush(File* destination) {
  if (crunch_write_half >= 0) {
    counted_put(crunch_write_half << 4, destination);
    crunch_write_half = -1;
  }
}

void crunch_put(int byte, File* destination) {
  unsigned b = static_cast<unsigned>(byte) & 0xFF;
  if (first_byte) {
    current_code = single_byte_code[b];
    first_byte = false;
    return;
  }
  int r = index_lookup(current_code, b);
  if (r >= 0) {
    current_code = static_cast<uint16_t>(r);
    return;
  }
  code_write(current_code, destination);
  if (entries_left != 0) {
    index_insert(current_code, b, entry_add(current_code, b));
    --entries_left;
  }
  current_code = single_byte_code[b];
}

// With no byte put there is no code to write: the stream stays empty.
void crunch_finish(File* destination) {
  if (first_byte) return;
  code_write(current_code, destination);
  code_flush(destination);
}
