// The LZW string table shared by the crunch encoder and decoder, and the slot
// rules that give every string its code. The slot numbers are part of the
// stored format: both directions must place each entry in the same slot.
#pragma once

#include <cstdint>

constexpr int CRUNCH_TABLE_SIZE = 4096;      // codes are 12 bits
constexpr uint16_t CRUNCH_NEW_ENTRIES = 3840;  // additions per stream, after the 256 bytes
constexpr uint16_t NO_PREDECESSOR = 0xFFFF;  // predecessor of a single-byte entry
constexpr int PROBE_DISTANCE = 101;          // a probe starts this far behind the chain's end

// One slot; an empty slot is all zero.
struct CrunchEntry {
  uint8_t used;
  uint16_t next;         // next slot of the same chain, 0 for none
  uint16_t predecessor;  // code this entry extends, NO_PREDECESSOR for a single byte
  uint8_t follower;      // the string's last byte
};

// What entry_add keeps beside the table.
struct CrunchTableIndex {
  uint64_t used[CRUNCH_TABLE_SIZE / 64];      // bit s % 64 of word s / 64: slot s is used
  uint16_t chain_first[CRUNCH_TABLE_SIZE];  // of a slot: the first slot of its chain
  uint16_t chain_last[CRUNCH_TABLE_SIZE];   // of a chain's first slot: its last slot
};

// One table: its slots, what is kept beside them, the additions left, and
// the encoder's half byte of the 12-bit code stream (-1 when none is
// pending, else 0..15). Each encoder or decoder at work owns one.
struct CrunchTable {
  CrunchEntry entry[CRUNCH_TABLE_SIZE];
  CrunchTableIndex kept;
  uint16_t entries_left;
  int16_t write_half;
};

// The table of the decoder and of the encoder calls that name none; the
// names below stand for its parts.
extern CrunchTable shared_crunch_table;
inline CrunchEntry (&crunch_table)[CRUNCH_TABLE_SIZE] = shared_crunch_table.entry;
inline uint16_t& entries_left = shared_crunch_table.entries_left;
inline int16_t& crunch_write_half = shared_crunch_table.write_half;

// Home slot of a pair, 0..4095 (a mid-square hash).
inline unsigned crunch_hash(unsigned predecessor, unsigned byte) {
  uint32_t v = ((predecessor + byte) & 0xFFFF) | 0x800;
  return ((v * v) >> 6) & 0xFFF;
}

// Whether slot holds an entry, from the bitmap beside the table (a word that
// stays in cache, where the slot itself may not be).
inline bool crunch_slot_used(const CrunchTable& t, unsigned slot) {
  return (t.kept.used[slot / 64] >> (slot % 64)) & 1;
}

// Last slot of the chain that runs from slot through the next links.
int chain_end(const CrunchTable& t, int slot);

// Slot for a new pair: its home when free, else the first free slot from
// chain_end(home) + 101 on (wrapping), then linked behind that chain's end.
// Needs a free slot, which holds while entries_left is above 0.
int free_slot(CrunchTable& t, unsigned predecessor, unsigned byte);

// Puts the pair into the slot free_slot chose and returns that slot.
int entry_add(CrunchTable& t, unsigned predecessor, unsigned byte);

// The table with its 256 single-byte entries; the encoder's half byte -1.
// Safe to call from several threads at once, each on its own table.
void table_init(CrunchTable& t);

// Rebuilds what entry_add keeps beside the table (the used slots, the chains'
// ends) from its slots as they stand: needed after the table was set other
// than by table_init and entry_add.
void table_index_rebuild(CrunchTable& t);

// The same on shared_crunch_table.
inline int chain_end(int slot) { return chain_end(shared_crunch_table, slot); }
inline int free_slot(unsigned predecessor, unsigned byte) { return free_slot(shared_crunch_table, predecessor, byte); }
inline int entry_add(unsigned predecessor, unsigned byte) { return entry_add(shared_crunch_table, predecessor, byte); }
inline void table_init() { table_init(shared_crunch_table); }
inline void table_index_rebuild() { table_index_rebuild(shared_crunch_table); }

// Code of a single byte: its slot after table_init (a fixed mapping; set by
// the first table_init).
extern const uint16_t* const single_byte_code;
