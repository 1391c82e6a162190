// Unpack dispatcher: restores one entry by its stowage and checks its checksum.
#pragma once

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
