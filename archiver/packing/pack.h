// Method selection: puts one file into the archive in its smallest form.
#pragma once

#include "archiver/format/header.h"
#include "archiver/platform/file.h"

constexpr const char* CRUNCH_TEMP_NAME = "$WEXTEMP.CRN";

// Reads source once for all four sizes, writes the smallest form at the
// archive's position and fills h's crc, file_length, stored_size and
// current_stowage; prints " analyzing, ", the method's word and "done.\n".
//
// The crunched form goes to CRUNCH_TEMP_NAME (emptied, never through a
// symbolic link, deleted at the end); when that file cannot be made, crunching
// is not chosen. The header always describes the bytes written: storing and
// packing count the second reading afresh, and a file that changed under a
// squeeze is stored instead. Every write is checked and flushed before
// "done.": a failure ends through fatal_abort("Write fail (disk full?)", "").
void pack_entry(File* source, File* archive, ArchiveHeader* h);
