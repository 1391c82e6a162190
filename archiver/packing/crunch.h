// LZW crunch encoder over the shared crunch table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/platform/file.h"

extern int32_t crunched_size;
void crunch_start();
void crunch_put(int byte, File* destination);  // destination may be null
// Puts n bytes, as n calls of crunch_put; their codes are written before it returns.
void crunch_block(const unsigned char* p, size_t n, File* destination);
void crunch_finish(File* destination);
void code_write(int code, File* destination);
void code_flush(File* destination);
void counted_put(int byte, File* destination);
