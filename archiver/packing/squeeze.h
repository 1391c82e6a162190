// Huffman squeeze encoder: counting, exact size prediction, tree and bit stream.
#pragma once

#include <cstdint>

#include "archiver/platform/file.h"

void squeeze_reset();
void squeeze_count(int symbol);  // 0..255, or -1 for the end symbol
int32_t squeeze_predict();
int32_t squeeze_write(File* source, File* archive);
