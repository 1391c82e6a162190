// The L command's line for one entry, apart from its printing.
#pragma once

#include <cstddef>

#include "archiver/format/header.h"

constexpr size_t LISTING_LINE_SIZE = 512;

// The listing line of an entry with the given stowage, "\n" included, into
// out (LISTING_LINE_SIZE bytes).
void format_entry_line(const ArchiveHeader& h, unsigned stowage, char* out);

// The savings factor: 100 - stored_size * 100 / file_length, truncated toward
// zero; 0 for an empty file, and never below -999.
int savings_factor(int32_t stored_size, int32_t file_length);
