// Reference forms of the run-length layer, for tests, fuzzing and benchmarks
// only (never linked into the programs): the byte-at-a-time encoder that
// defines the packed stream, and byte-at-a-time adapters over the programs'
// decoder and stored-data reader, on global state.
#pragma once

#include <cstdint>

#include "archiver/format/crc16.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/stored_input.h"
#include "archiver/platform/file.h"

// Encoder state: 0 fresh, 1 literal sent, 2 pending byte to send, 3 count to send.
struct NcrPackState {
  uint8_t state;
  int16_t last_byte;     // last literal handed out, or -1 once the end was seen
  int16_t run_count;     // length of the run just measured, 1..255
  int16_t pending_byte;  // byte that ended that run, or -1
};

// Decoder state: 0 expecting a literal or the flag, 1 expecting a count.
struct NcrUnpackState {
  int16_t state;
  uint8_t repeat_byte;  // last literal written in the current entry
};

extern NcrPackState ncr_pack;
extern NcrUnpackState ncr_unpack;

// ---- Packing side ----------------------------------------------------------

extern int32_t source_length;
extern uint16_t source_crc;

// Byte of the file being added, or -1 at its end; a byte adds to
// source_length and source_crc, the end changes nothing.
int counted_read(File* source);

// Next byte of the packed stream of source, or -1 at its end (and ever after).
// Reads only through counted_read, at most one byte ahead. A state outside
// 0..3 ends through fatal_abort("Bug - bad ncr state\n", "").
int ncr_pack_next(File* source);

// Starts a pass: state 0. The other encoder fields need no reset.
void ncr_pack_reset();

// ---- Unpacking side --------------------------------------------------------
// A null output means "no output": only the checksum changes.

extern uint16_t unpack_crc;
extern int32_t stored_bytes_left;

// Folds byte into unpack_crc and writes it to output; a failed write ends the
// program through stop_write_fail().
void checked_write(int byte, File* output);

// Takes the next byte of a packed stream (low 8 bits) through the programs'
// decoder (ncr_unpack_block) and writes what it stands for through
// checked_write. A state outside 0..1 ends through fatal_abort with
// "Bad NCR unpacking state (<state>)".
void ncr_unpack_put(int byte, File* output);

// Starts an entry: state 0 and repeat byte 0.
void ncr_unpack_reset();

// stored_read over the global count: the next stored byte of the entry, or -1.
int limited_read(File* archive);
