// Huffman unsqueeze decoder: reads an entry's decode tree, then decodes the
// bit stream that follows it, one run-length byte per call.
#pragma once

#include "archiver/platform/file.h"

// Reads the node count and the tree records at the archive's position.
// A count outside 0..256 ends through fatal_abort("File has an invalid decode tree", "").
void unsqueeze_start(File* archive);

// Next decoded byte 0..255, or -1 at the end symbol or the end of the stored data.
int unsqueeze_next(File* archive);
