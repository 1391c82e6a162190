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
