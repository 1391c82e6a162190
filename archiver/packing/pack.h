// Method selection: puts one file into the archive in its smallest form.
#pragma once

#include "archiver/format/header.h"
#include "archiver/platform/file.h"

constexpr const char* CRUNCH_TEMP_NAME = "$WEXTEMP.CRN";

// Reads source once for all four sizes, writes the smallest form at the
// archive's position and fills h's crc, file_length, stored_size and current_stowage.
void pack_entry(File* source, File* archive, ArchiveHeader* h);
