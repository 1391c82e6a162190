// Method selection: puts one file into the archive in its smallest form.
#pragma once

#include "archiver/format/header.h"
#include "archiver/platform/file.h"

constexpr const char* CRUNCH_TEMP_NAME = "$WEXTEMP.CRN";  // the name messages give it

// Reads source once for all four sizes, writes the smallest form at the
// archive's position and fills h's crc, file_length, stored_size and
// current_stowage; prints " analyzing, ", the method's word and "done.\n".
//
// The crunched form is held in memory while it fits in CRUNCH_HOLD_SIZE
// bytes, and goes on past that straight into the archive at the entry's data,
// where it stays when crunching wins and is overwritten when another form
// does, the archive then cut behind the entry. It is
// given up as soon as it is longer than the file: it can no longer win. So
// the archive needs no more room than its result, and no scratch file. Only
// an archive that is not a regular file written in place (a pipe, a file
// opened for appending) crunches into a private temporary file
// (private_temp_take: no other run and no existing file, "$WEXTEMP.CRN"
// included, can be it; it has no name on disk); when none can be made the
// program stops ("Cannot create temporary file $WEXTEMP.CRN"). The header
// always describes the bytes written: storing and packing count the second
// reading afresh.
// Every write is checked and flushed before "done.": a failure ends through
// fatal_abort("Write fail (disk full?)", "").
//
// False, without "done.", when the file changed while it was read: its size
// or modification time at the end of its reading is not that of its start,
// or a second reading (storing, packing, squeezing) found other bytes than
// the first. What was written is then not an entry of the file.
bool pack_entry(File* source, File* archive, ArchiveHeader* h);
