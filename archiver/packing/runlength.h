// The run-length ("ncr") layer and the byte paths around it: the counting
// reader of files being added, the checksumming writer of unpacked bytes and
// the limited reader of an entry's stored bytes. The per-byte paths are inline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/common/fatal.h"
#include "archiver/format/crc16.h"
#include "archiver/platform/file.h"

constexpr int RUN_FLAG = 0x90;
constexpr int RUN_MAX = 255;  // longest run one flag pair stands for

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
inline int counted_read(File* source) {
  int c = file_get(source);
  if (c >= 0) {
    source_crc = crc16_update(source_crc, static_cast<unsigned>(c));
    ++source_length;
  }
  return c;
}

[[noreturn]] void ncr_pack_bad_state();

// State 1 after a byte equal to the last one: measures the rest of the run.
int ncr_pack_run(File* source, int first_repeat);

// Next byte of the packed stream of source, or -1 at its end (and ever after).
// Reads only through counted_read, at most one byte ahead.
inline int ncr_pack_next(File* source) {
  switch (ncr_pack.state) {
    case 1: {
      const int last = ncr_pack.last_byte;
      if (last == RUN_FLAG) {
        ncr_pack.state = 0;
        return 0x00;
      }
      if (last == -1) return -1;
      const int next = counted_read(source);
      if (next == last) return ncr_pack_run(source, next);
      // A run of 1: the byte that ended it goes out as the next literal.
      ncr_pack.run_count = 1;
      ncr_pack.pending_byte = static_cast<int16_t>(next);
      ncr_pack.last_byte = static_cast<int16_t>(next);
      return next;
    }
    case 0: {
      ncr_pack.state = 1;
      int c = counted_read(source);
      ncr_pack.last_byte = static_cast<int16_t>(c);
      return c;
    }
    case 2:
      ncr_pack.state = 1;
      ncr_pack.last_byte = ncr_pack.pending_byte;
      return ncr_pack.pending_byte;
    case 3:
      ncr_pack.state = 2;
      return ncr_pack.run_count;
    default:
      ncr_pack_bad_state();
  }
}

// Starts a pass: state 0. The other encoder fields need no reset.
void ncr_pack_reset();

// Block form of the encoder: a file's bytes fed in order, in blocks of any
// size, then the end, give the same stream as ncr_pack_next over that file.
// Runs are chunked greedily at RUN_MAX; a flag byte never starts a run.
struct NcrBlockPacker {
  int run_byte;        // byte of the run being measured, -1 for none
  unsigned run_count;  // its length so far, 1..RUN_MAX
};

// Room ncr_pack_block needs for n input bytes.
constexpr size_t ncr_pack_block_room(size_t n) { return 2 * n + 3; }

inline void ncr_block_start(NcrBlockPacker* p) { *p = NcrBlockPacker{-1, 0}; }

// Packs n bytes into out (ncr_pack_block_room(n) bytes of room); returns the
// bytes written. The run in progress is held back for the next block.
size_t ncr_pack_block(NcrBlockPacker* p, const unsigned char* in, size_t n, unsigned char* out);

// The held-back run at the end of the file, at most 3 bytes into out.
size_t ncr_pack_block_end(NcrBlockPacker* p, unsigned char* out);

// ---- Unpacking side --------------------------------------------------------
// A null output means "no output": only the checksum changes.

extern uint16_t unpack_crc;
extern int32_t stored_bytes_left;

[[noreturn]] void ncr_unpack_bad_state();

// Folds byte into unpack_crc and writes it to output; a failed write ends the
// program through fatal_abort("Write fail (disk full?)", "").
inline void checked_write(int byte, File* output) {
  unpack_crc = crc16_update(unpack_crc, static_cast<unsigned>(byte));
  if (output != nullptr && !file_put(output, byte)) stop_write_fail();
}

// Takes the next byte of a packed stream (low 8 bits) and writes what it
// stands for through checked_write.
inline void ncr_unpack_put(int byte, File* output) {
  unsigned b = static_cast<unsigned>(byte) & 0xFF;
  if (ncr_unpack.state == 0) {
    if (b == RUN_FLAG) {
      ncr_unpack.state = 1;
    } else {
      ncr_unpack.repeat_byte = static_cast<uint8_t>(b);
      checked_write(static_cast<int>(b), output);
    }
  } else if (ncr_unpack.state == 1) {
    if (b == 0) {
      checked_write(RUN_FLAG, output);
    } else {
      for (unsigned i = 1; i < b; ++i) checked_write(ncr_unpack.repeat_byte, output);
    }
    ncr_unpack.state = 0;
  } else {
    ncr_unpack_bad_state();
  }
}

// Starts an entry: state 0 and repeat byte 0, so that a stream opening with a
// flag and a count repeats byte 0, whatever an earlier entry held.
void ncr_unpack_reset();

// Next stored byte of the entry, or -1 once stored_bytes_left is used up
// (without reading) or the archive ends. A negative count, which no sound
// header holds, never reaches 0 within the format's sizes: the reader then
// runs to the archive's end.
inline int limited_read(File* archive) {
  if (stored_bytes_left == 0) return -1;
  stored_bytes_left = static_cast<int32_t>(static_cast<uint32_t>(stored_bytes_left) - 1u);
  return file_get(archive);
}
