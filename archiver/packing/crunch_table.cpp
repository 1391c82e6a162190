// The crunch table and its slot rules.
//
// Beside the table, entry_add keeps what its rules would otherwise search
// for: a bitmap of the used slots (the first free slot from a probe's start
// is found a word at a time) and, for every slot, the first slot of the
// chain it lies in, with each chain's last slot. A chain only grows at its
// end, by a slot that was free and so in no chain, so every slot stays in
// the chain it first joined; a free slot is a chain of its own, its first
// and last slot itself.
#include "archiver/packing/crunch_table.h"

#include <bit>
#include <cstring>

CrunchTable shared_crunch_table{{}, {}, 0, -1};

namespace {

constexpr int WORD_BITS = 64;
constexpr int USED_WORDS = CRUNCH_TABLE_SIZE / WORD_BITS;
static_assert(sizeof(CrunchTableIndex::used) / sizeof(uint64_t) == USED_WORDS);

uint16_t byte_codes[256];

// The table as table_init leaves it, built once by the slot rules (the
// first caller builds it, any other waits for it).
const CrunchTable& initial_table() {
  static const CrunchTable* const built = [] {
    static CrunchTable t;
    std::memset(&t, 0, sizeof t);
    table_index_rebuild(t);
    for (unsigned byte = 0; byte < 256; ++byte) {
      byte_codes[byte] = static_cast<uint16_t>(entry_add(t, NO_PREDECESSOR, byte));
    }
    t.entries_left = 0;
    t.write_half = -1;
    return &t;
  }();
  return *built;
}

// The first free slot from start on, wrapping. Needs a free slot.
inline int first_free_from(const CrunchTable& t, int start) {
  unsigned w = static_cast<unsigned>(start) / WORD_BITS;
  uint64_t open_bits = ~t.kept.used[w] & (~uint64_t{0} << (start % WORD_BITS));
  while (open_bits == 0) {
    w = (w + 1) % USED_WORDS;
    open_bits = ~t.kept.used[w];
  }
  return static_cast<int>(w * WORD_BITS) + std::countr_zero(open_bits);
}

}  // namespace

const uint16_t* const single_byte_code = byte_codes;

int chain_end(const CrunchTable& t, int slot) { return t.kept.chain_last[t.kept.chain_first[slot]]; }

// Without a branch on whether the home slot is taken (a coin toss while the
// table fills): the probe is made either way, and when home is free its
// chain is home alone (first and last home, its next 0), so the same
// writes link nothing and leave the index as it was.
int free_slot(CrunchTable& t, unsigned predecessor, unsigned byte) {
  const unsigned home = crunch_hash(predecessor, byte);
  const unsigned taken = crunch_slot_used(t, home) ? ~0u : 0u;
  const unsigned first = t.kept.chain_first[home];
  const unsigned end = t.kept.chain_last[first];
  const unsigned probed =
      static_cast<unsigned>(first_free_from(t, static_cast<int>((end + PROBE_DISTANCE) & (CRUNCH_TABLE_SIZE - 1))));
  const unsigned slot = home ^ ((home ^ probed) & taken);
  t.entry[end].next = static_cast<uint16_t>(t.entry[end].next ^ ((t.entry[end].next ^ slot) & taken));
  t.kept.chain_first[slot] = static_cast<uint16_t>(first);
  t.kept.chain_last[first] = static_cast<uint16_t>(slot);
  return static_cast<int>(slot);
}

int entry_add(CrunchTable& t, unsigned predecessor, unsigned byte) {
  int s = free_slot(t, predecessor, byte);
  t.kept.used[s / WORD_BITS] |= uint64_t{1} << (s % WORD_BITS);
  CrunchEntry& e = t.entry[s];
  e.used = 1;
  e.next = 0;
  e.predecessor = static_cast<uint16_t>(predecessor);
  e.follower = static_cast<uint8_t>(byte);
  return s;
}

void table_index_rebuild(CrunchTable& t) {
  std::memset(&t.kept, 0, sizeof t.kept);
  bool linked_to[CRUNCH_TABLE_SIZE] = {};
  for (int s = 0; s < CRUNCH_TABLE_SIZE; ++s) {
    if (t.entry[s].used) t.kept.used[s / WORD_BITS] |= uint64_t{1} << (s % WORD_BITS);
    if (t.entry[s].next != 0) linked_to[t.entry[s].next] = true;
  }
  for (int s = 0; s < CRUNCH_TABLE_SIZE; ++s) {
    if (linked_to[s]) continue;
    int last = s;
    for (int n = 0; n < CRUNCH_TABLE_SIZE; ++n) {  // a hand-set loop is walked once round
      t.kept.chain_first[last] = static_cast<uint16_t>(s);
      if (t.entry[last].next == 0) break;
      last = t.entry[last].next;
    }
    t.kept.chain_last[s] = static_cast<uint16_t>(last);
  }
}

void table_init(CrunchTable& t) {
  const CrunchTable& initial = initial_table();
  std::memcpy(t.entry, initial.entry, sizeof t.entry);
  t.kept = initial.kept;
  t.write_half = -1;
}
