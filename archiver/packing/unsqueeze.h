// Huffman unsqueeze decoder: reads an entry's decode tree, then decodes the
// bit stream that follows it, one run-length byte per call.
//
// Hostile input: the decoder never reads past the entry's stored data
// (stored_bytes_left, the tree's bytes included), never indexes outside its
// 256 records, and ends on every input (each step of a tree walk uses a bit).
#pragma once

#include "archiver/platform/file.h"

// Reads the node count and the tree records at the archive's position,
// through limited_read. A count outside 0..256, or a child naming a record at
// or beyond the count or a leaf below -257, ends through
// fatal_abort("File has an invalid decode tree", ""). When the stored data
// ends inside the tree, the entry decodes to nothing.
void unsqueeze_start(File* archive);

// Next decoded byte 0..255, or -1 at the end symbol or the end of the stored data.
int unsqueeze_next(File* archive);
