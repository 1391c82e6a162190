// Reference forms of the crunch encoder and table, for tests, fuzzing and
// benchmarks only: byte-at-a-time adapters over the programs' block encoder,
// and the table lookup along a pair's chain.
#pragma once

#include "archiver/platform/file.h"

// Puts one byte: crunch_block over that byte alone.
void crunch_put(int byte, File* destination);

// One code, and the held-over half byte, through the programs' code writer.
void code_write(int code, File* destination);
void code_flush(File* destination);

// Writes one byte of codes and counts it in crunched_size.
void counted_put(int byte, File* destination);

// Slot holding the pair, found from its home along the chain, or -1.
int entry_lookup(unsigned predecessor, unsigned byte);

// The slot free_slot would choose for the pair, by the rules alone over the
// table's used flags and next links (a step at a time, nothing kept beside
// them), without changing the table; *linked gets the chain end that would
// link to it, or -1 when the pair takes its free home slot.
int free_slot_by_rules(unsigned predecessor, unsigned byte, int* linked);
