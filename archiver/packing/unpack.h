// Unpack dispatcher: restores one entry by its stowage and checks its checksum.
#pragma once

#include "archiver/format/header.h"
#include "archiver/platform/file.h"

// Input stands at the entry's data; output may be null (test only).
// Returns 0 when the checksum matched, 1 otherwise (after its message).
int unpack_entry(File* input, File* output, const ArchiveHeader& h);
