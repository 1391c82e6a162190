// The shared crunch table and its slot rules.
#include "archiver/packing/crunch_table.h"

#include <cstring>

CrunchEntry crunch_table[CRUNCH_TABLE_SIZE];
uint16_t entries_left = 0;
int16_t crunch_write_half = -1;

namespace {

// The table as table_init leaves it, built once by the slot rules.
CrunchEntry initial_table[CRUNCH_TABLE_SIZE];
uint16_t byte_codes[256];
bool initial_ready = false;

void build_initial_table() {
  std::memset(crunch_table, 0, sizeof crunch_table);
  for (unsigned byte = 0; byte < 256; ++byte) {
    byte_codes[byte] = static_cast<uint16_t>(entry_add(NO_PREDECESSOR, byte));
  }
  std::memcpy(initial_table, crunch_table, sizeof crunch_table);
  initial_ready = true;
}

}  // namespace

const uint16_t* const single_byte_code = byte_codes;

int chain_end(int slot) {
  while (crunch_table[slot].next != 0) slot = crunch_table[slot].next;
  return slot;
}

int free_slot(unsigned predecessor, unsigned byte) {
  int home = static_cast<int>(crunch_hash(predecessor, byte));
  if (!crunch_table[home].used) return home;
  int end = chain_end(home);
  int i = (end + PROBE_DISTANCE) & (CRUNCH_TABLE_SIZE - 1);
  while (crunch_table[i].used) i = (i + 1) & (CRUNCH_TABLE_SIZE - 1);
  crunch_table[end].next = static_cast<uint16_t>(i);
  return i;
}

int entry_add(unsigned predecessor, unsigned byte) {
  int s = free_slot(predecessor, byte);
  crunch_table[s].used = 1;
  crunch_table[s].next = 0;
  crunch_table[s].predecessor = static_cast<uint16_t>(predecessor);
  crunch_table[s].follower = static_cast<uint8_t>(byte);
  return s;
}

void table_init() {
  if (!initial_ready) build_initial_table();
  std::memcpy(crunch_table, initial_table, sizeof crunch_table);
  crunch_write_half = -1;
}
