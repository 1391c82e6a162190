// Reference forms of the uncrunch decoder, for tests, fuzzing and benchmarks
// only: byte-at-a-time adapters over the programs' string decoder, on one
// global decoder and the global stored-byte count of runlength_reference.h.
#pragma once

#include "archiver/packing/uncrunch.h"
#include "archiver/platform/file.h"

extern Uncruncher uncrunch;

// uncrunch_start on the global decoder.
void uncrunch_start();

// Next decoded byte 0..255, or -1 at the end of the entry (and ever after).
int uncrunch_next(File* archive);

// Reads and decodes the next code: its string's first byte, or -1 at the end;
// the rest waits on the stack.
int uncrunch_step(File* archive);

// The string decoders on the global decoder and count.
int uncrunch_string(File* archive, unsigned char* dst, bool* has_flag);
size_t uncrunch_known_strings(File* archive, unsigned char* dst, size_t room, bool allow_flag);

// Next 12-bit code of the stream, or -1.
int code_read(File* archive);

// The decode stack: uncrunch_push, and a pop that gives -1 when empty.
void decode_push(int byte);
int decode_pop();
