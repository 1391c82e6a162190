// Reference forms of the crunch encoder and table (tests, fuzzing and benchmarks only).
#include "archiver/packing/reference/crunch_reference.h"

#include <cstdint>

#include "archiver/common/fatal.h"
#include "archiver/packing/crunch.h"
#include "archiver/packing/crunch_table.h"

void crunch_put(int byte, File* destination) {
  const unsigned char b = static_cast<unsigned char>(byte);
  crunch_block(&b, 1, destination);
}

void code_write(int code, File* destination) {
  // Codes are 12 bits wide; higher bits of the argument are dropped.
  const uint16_t c = static_cast<uint16_t>(code & 0xFFF);
  crunch_write_codes(&c, 1, destination);
}

void code_flush(File* destination) { crunch_flush_codes(destination); }

void counted_put(int byte, File* destination) {
  // Counted before the write and whether or not there is a destination, so a null destination
  // measures the size alone.
  ++crunched_size;
  if (destination != nullptr && !file_put(destination, byte)) stop_temp_write_fail();
}

int entry_lookup(unsigned predecessor, unsigned byte) {
  int a = static_cast<int>(crunch_hash(predecessor, byte));
  for (;;) {
    const CrunchEntry& e = crunch_table[a];
    if (e.predecessor == static_cast<uint16_t>(predecessor) && e.follower == static_cast<uint8_t>(byte)) {
      return a;
    }
    // A next of 0 ends the chain, so slot 0 cannot be reached through a link, only as a home.
    if (e.next == 0) return -1;
    a = e.next;
  }
}

int free_slot_by_rules(unsigned predecessor, unsigned byte, int* linked) {
  const int home = static_cast<int>(crunch_hash(predecessor, byte));
  *linked = -1;
  if (!crunch_table[home].used) return home;
  int end = home;
  while (crunch_table[end].next != 0) end = crunch_table[end].next;
  // The search starts PROBE_DISTANCE past the chain's end, not past home, then goes slot by slot;
  // the mask wraps it to the table's start. At least one slot must be free, or the scan would not
  // end.
  int i = (end + PROBE_DISTANCE) & (CRUNCH_TABLE_SIZE - 1);
  while (crunch_table[i].used) i = (i + 1) & (CRUNCH_TABLE_SIZE - 1);
  *linked = end;
  return i;
}
