// The shared crunch table and its slot rules.
//
// Beside the table, entry_add keeps what its rules would otherwise search
// for: a bitmap of the used slots (the first free slot from a probe's start
// is found a word at a time) and, for every slot, the first slot of the
// chain it lies in, with each chain's last slot. A chain only grows at its
// end, by a slot that was free and so in no chain, so every slot stays in
// the chain it first joined.
#include "archiver/packing/crunch_table.h"

#include <bit>
#include <cstring>

CrunchEntry crunch_table[CRUNCH_TABLE_SIZE];
uint16_t entries_left = 0;
int16_t crunch_write_half = -1;

namespace {

constexpr int WORD_BITS = 64;
constexpr int USED_WORDS = CRUNCH_TABLE_SIZE / WORD_BITS;

// What entry_add keeps beside the table.
struct TableIndex {
  uint64_t used[USED_WORDS];             // bit s % 64 of word s / 64: slot s is used
  uint16_t chain_first[CRUNCH_TABLE_SIZE];  // of a slot: the first slot of its chain
  uint16_t chain_last[CRUNCH_TABLE_SIZE];   // of a chain's first slot: its last slot
};

TableIndex kept;

// The table and what is kept beside it as table_init leaves them, built once by the slot rules.
CrunchEntry initial_table[CRUNCH_TABLE_SIZE];
TableIndex initial_index;
uint16_t byte_codes[256];
bool initial_ready = false;

void build_initial_table() {
  std::memset(crunch_table, 0, sizeof crunch_table);
  table_index_rebuild();
  for (unsigned byte = 0; byte < 256; ++byte) {
    byte_codes[byte] = static_cast<uint16_t>(entry_add(NO_PREDECESSOR, byte));
  }
  std::memcpy(initial_table, crunch_table, sizeof crunch_table);
  initial_index = kept;
  initial_ready = true;
}

inline bool slot_used(int slot) { return (kept.used[slot / WORD_BITS] >> (slot % WORD_BITS)) & 1; }

// The first free slot from start on, wrapping. Needs a free slot.
inline int first_free_from(int start) {
  unsigned w = static_cast<unsigned>(start) / WORD_BITS;
  uint64_t open_bits = ~kept.used[w] & (~uint64_t{0} << (start % WORD_BITS));
  while (open_bits == 0) {
    w = (w + 1) % USED_WORDS;
    open_bits = ~kept.used[w];
  }
  return static_cast<int>(w * WORD_BITS) + std::countr_zero(open_bits);
}

}  // namespace

const uint16_t* const single_byte_code = byte_codes;

int chain_end(int slot) { return kept.chain_last[kept.chain_first[slot]]; }

int free_slot(unsigned predecessor, unsigned byte) {
  const int home = static_cast<int>(crunch_hash(predecessor, byte));
  if (!slot_used(home)) return home;
  const int first = kept.chain_first[home];
  const int end = kept.chain_last[first];
  const int i = first_free_from((end + PROBE_DISTANCE) & (CRUNCH_TABLE_SIZE - 1));
  crunch_table[end].next = static_cast<uint16_t>(i);
  kept.chain_first[i] = static_cast<uint16_t>(first);
  kept.chain_last[first] = static_cast<uint16_t>(i);
  return i;
}

int entry_add(unsigned predecessor, unsigned byte) {
  int s = free_slot(predecessor, byte);
  kept.used[s / WORD_BITS] |= uint64_t{1} << (s % WORD_BITS);
  crunch_table[s].used = 1;
  crunch_table[s].next = 0;
  crunch_table[s].predecessor = static_cast<uint16_t>(predecessor);
  crunch_table[s].follower = static_cast<uint8_t>(byte);
  return s;
}

void table_index_rebuild() {
  std::memset(&kept, 0, sizeof kept);
  bool linked_to[CRUNCH_TABLE_SIZE] = {};
  for (int s = 0; s < CRUNCH_TABLE_SIZE; ++s) {
    if (crunch_table[s].used) kept.used[s / WORD_BITS] |= uint64_t{1} << (s % WORD_BITS);
    if (crunch_table[s].next != 0) linked_to[crunch_table[s].next] = true;
  }
  for (int s = 0; s < CRUNCH_TABLE_SIZE; ++s) {
    if (linked_to[s]) continue;
    int last = s;
    for (int n = 0; n < CRUNCH_TABLE_SIZE; ++n) {  // a hand-set loop is walked once round
      kept.chain_first[last] = static_cast<uint16_t>(s);
      if (crunch_table[last].next == 0) break;
      last = crunch_table[last].next;
    }
    kept.chain_last[s] = static_cast<uint16_t>(last);
  }
}

void table_init() {
  if (!initial_ready) build_initial_table();
  std::memcpy(crunch_table, initial_table, sizeof crunch_table);
  kept = initial_index;
  crunch_write_half = -1;
}
