// The run-length ("ncr") code: the block packer of files being added and the
// decoder of packed streams.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archiver/format/crc16.h"
#include "archiver/platform/file.h"

constexpr int RUN_FLAG = 0x90;
constexpr int RUN_MAX = 255;  // longest run one flag pair stands for

// ---- Packing ---------------------------------------------------------------

// The encoder, fed a file's bytes in blocks of any size, then the end. Runs
// are chunked greedily at RUN_MAX; a flag byte never starts a run.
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
// The same without the 64-byte steps ncr_pack_block takes where the
// processor has 512-bit byte compares: the path of every other processor,
// for tests.
size_t ncr_pack_block_narrow(NcrBlockPacker* p, const unsigned char* in, size_t n, unsigned char* out);

// The held-back run at the end of the file, at most 3 bytes into out.
size_t ncr_pack_block_end(NcrBlockPacker* p, unsigned char* out);

// A file read a block at a time and packed, its length and checksum counted
// on the way.
struct PackedReader {
  NcrBlockPacker packer;
  uint32_t length;  // bytes read (32 bits, wrapping like the header's field)
  uint16_t crc;     // their checksum
  bool ended;       // the file's end was read
  unsigned char plain[FILE_BUFFER_SIZE];
  unsigned char packed[ncr_pack_block_room(FILE_BUFFER_SIZE) + 3];
};

void packed_reader_start(PackedReader& r);

// Reads the next block of source and packs it into r.packed; returns the
// packed bytes. The call that meets the file's end gives the held-back run
// and sets r.ended.
size_t packed_reader_next(PackedReader& r, File* source);

// ---- Unpacking -------------------------------------------------------------

// Decoder state: whether the next byte is the count of a flag, and the byte a
// run repeats: the last literal, 0 at the start of every entry.
struct NcrUnpacker {
  bool count_next = false;
  uint8_t repeat = 0;
};

// Where the first flag byte at or behind in[i] stands, or n. Flags are often
// a few bytes apart: the first 32 bytes are scanned eight at a time in
// place (a call costs more than they do), the rest by memchr.
inline size_t ncr_next_flag(const unsigned char* in, size_t i, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ONES = 0x0101010101010101;
    constexpr uint64_t FLAGS = ONES * RUN_FLAG;
    for (int k = 0; k < 4 && n - i >= 8; ++k, i += 8) {
      uint64_t w;
      std::memcpy(&w, in + i, 8);
      w ^= FLAGS;  // a flag byte is now 0
      // The lowest byte 0 sets the top bit of its byte here, no lower byte's.
      const uint64_t zero = (w - ONES) & ~w & (ONES << 7);
      if (zero != 0) return i + static_cast<size_t>(std::countr_zero(zero) >> 3);
    }
  }
  if (n - i < 32) {
    while (i < n && in[i] != RUN_FLAG) ++i;
    return i;
  }
  const void* flag = std::memchr(in + i, RUN_FLAG, n - i);
  return flag == nullptr ? n : static_cast<size_t>(static_cast<const unsigned char*>(flag) - in);
}

// Decodes n bytes of a packed stream, handing what they stand for to out:
// out.put(p, k) for k literal bytes at p, out.run(byte, k) for k copies of a
// byte (1..254 copies, or the flag byte once for a flag with count 0).
template <class Out>
inline void ncr_unpack_block(NcrUnpacker& d, const unsigned char* in, size_t n, Out& out) {
  size_t i = 0;
  while (i < n) {
    if (d.count_next) {
      const unsigned count = in[i++];
      d.count_next = false;
      if (count == 0) {
        out.run(RUN_FLAG, 1);
      } else if (count > 1) {
        out.run(d.repeat, count - 1);
      }
      continue;
    }
    // Literals up to the next flag go out as one span.
    const size_t end = ncr_next_flag(in, i, n);
    if (end > i) {
      out.put(in + i, end - i);
      d.repeat = in[end - 1];
    }
    if (end < n) d.count_next = true;
    i = end + 1;
  }
}
