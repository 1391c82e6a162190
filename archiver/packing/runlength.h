// The run-length ("ncr") layer and the byte paths around it: the counting
// reader of files being added, the checksumming writer of unpacked bytes and
// the limited reader of an entry's stored bytes.
#pragma once

#include <cstdint>

#include "archiver/platform/file.h"

constexpr int RUN_FLAG = 0x90;

// Packing side.
extern int32_t source_length;
extern uint16_t source_crc;
int counted_read(File* source);     // byte or -1; counts length and checksum
int ncr_pack_next(File* source);    // next packed byte or -1
void ncr_pack_reset();

// Unpacking side. A null output means "no output": only the checksum changes.
extern uint16_t unpack_crc;
extern int32_t stored_bytes_left;
void checked_write(int byte, File* output);   // fatal_abort on a failed write
void ncr_unpack_put(int byte, File* output);
void ncr_unpack_reset();
int limited_read(File* archive);    // byte or -1 once stored_bytes_left is used up
