// The uncrunch decoder: code reader, decode stack and string walk.
#include "archiver/packing/uncrunch.h"

#include "archiver/frontend/fatal.h"
#include "archiver/packing/crunch_table.h"
#include "archiver/packing/runlength.h"

UncrunchState uncrunch;

void uncrunch_start() {
  uncrunch.count = 0;
  table_init();
  entries_left = CRUNCH_NEW_ENTRIES;
  uncrunch.first_code = true;
}

int code_read(File* archive) {
  if (crunch_read_half < 0) {
    int b1 = limited_read(archive);
    if (b1 < 0) return -1;
    int b2 = limited_read(archive);
    if (b2 < 0) return -1;
    crunch_read_half = static_cast<int16_t>(b2 & 0x0F);
    return (b1 << 4) | (b2 >> 4);
  }
  int b = limited_read(archive);
  if (b < 0) return -1;
  int code = (crunch_read_half << 8) | b;
  crunch_read_half = -1;
  return code;
}

void decode_push(int byte) {
  uncrunch.stack[uncrunch.count] = static_cast<unsigned char>(byte);
  if (++uncrunch.count >= DECODE_STACK_SIZE) fatal_abort("Stack overflow\n", "");
}

int decode_pop() {
  if (uncrunch.count <= 0) return -1;
  return uncrunch.stack[--uncrunch.count];
}

int uncrunch_step(File* archive) {
  if (uncrunch.first_code) {
    uncrunch.first_code = false;
    int code = code_read(archive);
    if (code < 0) return -1;
    uncrunch.previous_code = static_cast<uint16_t>(code);
    uncrunch.previous_first_byte = crunch_table[code].follower;
    return uncrunch.previous_first_byte;
  }
  if (uncrunch.count > 0) return decode_pop();
  int code = code_read(archive);
  if (code < 0) return -1;

  // A code not yet in the table is the one the encoder defined in its last
  // step: the previous string followed by its own first byte.
  unsigned slot = static_cast<unsigned>(code);
  if (!crunch_table[slot].used) {
    decode_push(uncrunch.previous_first_byte);
    slot = uncrunch.previous_code;
  }
  // Predecessors are 12-bit codes or NO_PREDECESSOR; the mask keeps every
  // step inside the table, the stack limit ends a walk that runs in a circle.
  while (crunch_table[slot].predecessor != NO_PREDECESSOR) {
    decode_push(crunch_table[slot].follower);
    slot = crunch_table[slot].predecessor & (CRUNCH_TABLE_SIZE - 1);
  }
  uncrunch.previous_first_byte = crunch_table[slot].follower;
  decode_push(uncrunch.previous_first_byte);

  if (entries_left != 0) {
    entry_add(uncrunch.previous_code, uncrunch.previous_first_byte);
    --entries_left;
  }
  uncrunch.previous_code = static_cast<uint16_t>(code);
  return decode_pop();
}
