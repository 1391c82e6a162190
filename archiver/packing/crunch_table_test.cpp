// Crunch table: the slots single bytes and added pairs get are fixed by the format.
#include "archiver/packing/crunch_table.h"
#include "archiver/packing/reference/crunch_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(CrunchTable, SingleByteCodesAreTheirSlots) {
  table_init();
  struct Row {
    unsigned byte;
    int code;
  };
  // The first six sit in their home slot; the rest found it taken and were probed.
  const Row rows[] = {{0x00, 2048}, {0x01, 0},    {0x02, 64},   {0x03, 128},  {0x42, 130},
                      {0xFF, 880},  {0x41, 165},  {0x62, 2360}, {0x81, 357},  {0x84, 561},
                      {0xB4, 3865}, {0xD8, 2295}, {0xF2, 48},   {0xFC, 765}};
  for (const Row& r : rows) {
    EXPECT_EQ(entry_lookup(NO_PREDECESSOR, r.byte), r.code) << std::hex << r.byte;
    EXPECT_EQ(single_byte_code[r.byte], r.code) << std::hex << r.byte;
    EXPECT_EQ(crunch_table[r.code].follower, r.byte);
    EXPECT_EQ(crunch_table[r.code].predecessor, NO_PREDECESSOR);
  }
  EXPECT_EQ(crunch_hash(NO_PREDECESSOR, 0x41), 64u);
  EXPECT_EQ(crunch_hash(NO_PREDECESSOR, 0xF2), 4043u);
}

TEST(CrunchTable, InitHoldsExactly256BytesAndResetsTheHalfByte) {
  crunch_write_half = 5;
  table_init();
  EXPECT_EQ(crunch_write_half, -1);
  int used = 0;
  bool seen[256] = {};
  for (const CrunchEntry& e : crunch_table) {
    if (!e.used) {
      EXPECT_EQ(e.next, 0);
      EXPECT_EQ(e.predecessor, 0);
      EXPECT_EQ(e.follower, 0);
      continue;
    }
    ++used;
    EXPECT_EQ(e.predecessor, NO_PREDECESSOR);
    EXPECT_FALSE(seen[e.follower]);
    seen[e.follower] = true;
  }
  EXPECT_EQ(used, 256);
}

TEST(CrunchTable, AddedPairsTakeHomeOrProbedSlots) {
  table_init();
  // (165, 'A'): home 3258 holds byte 0xE7, so the probe starts 101 behind its chain's end.
  EXPECT_EQ(crunch_hash(165, 0x41), 3258u);
  EXPECT_EQ(crunch_table[3258].follower, 0xE7);
  EXPECT_EQ(entry_add(165, 0x41), 3359);
  EXPECT_EQ(chain_end(3258), 3359);
  EXPECT_EQ(entry_add(3359, 0x41), 2960);  // a free home slot: no link
  EXPECT_EQ(crunch_table[chain_end(static_cast<int>(crunch_hash(3359, 0x41)))].next, 0);
  EXPECT_EQ(entry_add(2960, 0x41), 3714);
  EXPECT_EQ(entry_lookup(165, 0x41), 3359);
  EXPECT_EQ(entry_lookup(3359, 0x41), 2960);
  EXPECT_EQ(entry_lookup(2960, 0x41), 3714);
  EXPECT_EQ(entry_lookup(3714, 0x41), -1);
  EXPECT_EQ(entry_lookup(165, 0x42), -1);
  EXPECT_EQ(free_slot(165, 0x42), 3430);  // home 3329 taken
}

TEST(CrunchTable, ProbingWrapsAndSkipsUsedSlots) {
  std::memset(crunch_table, 0, sizeof crunch_table);
  unsigned pred = 0;
  while (crunch_hash(pred, 0) != 4000) ++pred;
  // Home 4000 is taken; 4000 + 101 wraps to 5, and 5..99 are taken too.
  crunch_table[4000].used = 1;
  for (int s = 5; s < 100; ++s) crunch_table[s].used = 1;
  table_index_rebuild();
  EXPECT_EQ(entry_add(pred, 0), 100);
  EXPECT_EQ(crunch_table[4000].next, 100);
  // The next pair of that home goes behind the chain's new end.
  while (crunch_hash(++pred, 0) != 4000) {
  }
  EXPECT_EQ(entry_add(pred, 0), 201);
  EXPECT_EQ(crunch_table[100].next, 201);
  EXPECT_EQ(chain_end(4000), 201);
  table_init();
}

// Tables filled to the last addition by streams of pairs drawn from a few
// predecessors and bytes (long chains, probes that wrap) or from the whole
// range: every slot and link as the rules give them step by step, also after
// what is kept beside the table is rebuilt from it halfway.
TEST(CrunchTable, SlotsAndLinksAsTheRulesGiveThem) {
  struct Case {
    unsigned seed;
    unsigned predecessors;  // drawn from the first this many used slots
    unsigned bytes;         // drawn from 0 .. bytes - 1
  };
  const Case cases[] = {{1, 4096, 256}, {2, 8, 4}, {3, 300, 2}, {4, 1, 256}};
  for (const Case& c : cases) {
    std::mt19937 rng(c.seed);
    table_init();
    std::vector<int> used_slots;
    for (int s = 0; s < CRUNCH_TABLE_SIZE; ++s) {
      if (crunch_table[s].used) used_slots.push_back(s);
    }
    for (int added = 0; added < CRUNCH_NEW_ENTRIES; ++added) {
      if (added == CRUNCH_NEW_ENTRIES / 2) table_index_rebuild();
      const unsigned limit = std::min<unsigned>(c.predecessors, static_cast<unsigned>(used_slots.size()));
      const unsigned pred = static_cast<unsigned>(used_slots[rng() % limit]);
      const unsigned byte = rng() % c.bytes;
      int linked;
      const int expected = free_slot_by_rules(pred, byte, &linked);
      const int got = entry_add(pred, byte);
      ASSERT_EQ(got, expected) << "seed " << c.seed << " addition " << added;
      if (linked >= 0) {
        ASSERT_EQ(crunch_table[linked].next, got) << "seed " << c.seed << " addition " << added;
      }
      ASSERT_EQ(chain_end(static_cast<int>(crunch_hash(pred, byte))), got) << "seed " << c.seed;
      used_slots.push_back(got);
    }
  }
  table_init();
}

}  // namespace
