// Unpack dispatcher: restores one entry by its stowage and checks its checksum.
#pragma once

#include <string>

#include "archiver/format/header.h"
#include "archiver/platform/file.h"

// Results of unpack_entry besides 0 (restored, checksum and length right).
constexpr int UNPACK_FAILED = 1;   // checksum or length wrong, or the code unknown
constexpr int UNPACK_DAMAGED = 2;  // the data cannot be decoded: not restored

// Input stands at the entry's data; output may be null (test only). Returns
// 0 when the checksum and the length matched, else UNPACK_FAILED or
// UNPACK_DAMAGED after its message. A damaged entry leaves the input behind
// its stored size, at the next header; what was written of it is of no use.
int unpack_entry(File* input, File* output, const ArchiveHeader& h);

// Unpacking on threads beside the main one: each owns a state (its buffers
// and decoders, a crunch table of its own among them). nullptr when out of memory.
struct UnpackState;
UnpackState* unpack_state_new();
void unpack_state_free(UnpackState* st);

// As unpack_entry, over st, with the entry's stowage code given: its
// messages are appended to *said instead of printed, the run's failure is
// left to the caller to note, and a failed write (or cut) of the output stops
// nothing: the output's failed flag is set and the entry's input is read no
// further.
int unpack_entry_aside(UnpackState& st, File* input, File* output, const ArchiveHeader& h,
                       unsigned char stowage, std::string* said);
