// Unpack dispatcher: chains the decoders by the entry's stowage code and
// checks the restored bytes' checksum.
//
// The routes run the run-length decoder and the checksumming writer of
// runlength.h over local state and a block buffer: the same bytes in the same
// order, checksummed and written a block at a time.
#include "archiver/packing/unpack.h"

#include <cstdio>
#include <cstring>

#include "archiver/common/fatal.h"
#include "archiver/format/crc16.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/uncrunch.h"
#include "archiver/packing/unsqueeze.h"

namespace {

constexpr size_t BLOCK = 16 * 1024;
// Room behind a nearly full block: a run of up to 254 copies, or a whole
// string decoded in place.
constexpr size_t SLACK = UNCRUNCH_STRING_MAX;
static_assert(SLACK >= 256);

unsigned char read_block[BLOCK];

// The checksumming writer, a block at a time.
struct Sink {
  File* output;
  uint16_t crc;
  size_t len;
  unsigned char buf[BLOCK + SLACK];
};
Sink sink;

void sink_flush(Sink& s) {
  s.crc = crc16_block(s.crc, s.buf, s.len);
  if (s.output != nullptr && !file_write(s.output, s.buf, s.len)) stop_write_fail();
  s.len = 0;
}

inline void sink_put(Sink& s, unsigned byte) {
  s.buf[s.len++] = static_cast<unsigned char>(byte);
  if (s.len >= BLOCK) sink_flush(s);
}

inline void sink_run(Sink& s, unsigned byte, unsigned n) {
  std::memset(s.buf + s.len, static_cast<int>(byte), n);
  s.len += n;
  if (s.len >= BLOCK) sink_flush(s);
}

// The run-length decoder of ncr_unpack_put, with its state held locally.
struct Ncr {
  bool count_next;  // state 1
  unsigned repeat;
};

inline void ncr_feed(Ncr& n, Sink& s, unsigned byte) {
  byte &= 0xFF;
  if (!n.count_next) {
    if (byte == RUN_FLAG) {
      n.count_next = true;
    } else {
      n.repeat = byte;
      sink_put(s, byte);
    }
  } else {
    if (byte == 0) {
      sink_put(s, RUN_FLAG);
    } else {
      sink_run(s, n.repeat, byte - 1);
    }
    n.count_next = false;
  }
}

// Next block of the entry's stored data, as limited_read hands it out byte by
// byte; 0 at the end.
size_t stored_block(File* input) {
  if (stored_bytes_left == 0) return 0;
  size_t want = BLOCK;
  if (stored_bytes_left > 0 && static_cast<size_t>(stored_bytes_left) < want) {
    want = static_cast<size_t>(stored_bytes_left);
  }
  size_t got = file_read(input, read_block, want);
  // limited_read counts the read that meets the archive's end too.
  uint32_t taken = static_cast<uint32_t>(got) + (got < want ? 1u : 0u);
  stored_bytes_left = static_cast<int32_t>(static_cast<uint32_t>(stored_bytes_left) - taken);
  return got;
}

void unpack_stored(File* input) {
  for (size_t got; (got = stored_block(input)) > 0;) {
    sink.crc = crc16_block(sink.crc, read_block, got);
    if (sink.output != nullptr && !file_write(sink.output, read_block, got)) stop_write_fail();
  }
}

void unpack_packed(File* input, Ncr& n) {
  for (size_t got; (got = stored_block(input)) > 0;) {
    for (size_t i = 0; i < got; ++i) ncr_feed(n, sink, read_block[i]);
  }
}

void unpack_squeezed(File* input, Ncr& n) {
  unsqueeze_start(input);
  for (int c = unsqueeze_next(input); c >= 0; c = unsqueeze_next(input)) ncr_feed(n, sink, static_cast<unsigned>(c));
}

// Strings are decoded straight into the sink. With run-length decoding, a
// string without a flag while no count is awaited is all literals and stays
// there; any other goes through the decoder from a copy.
void unpack_crunched(File* input, Ncr& n, bool run_length) {
  static unsigned char string[UNCRUNCH_STRING_MAX];
  uncrunch_start();
  bool flag;
  for (;;) {
    if (!run_length || !n.count_next) {
      // Runs of known strings without a flag go straight into the block.
      const size_t got = uncrunch_known_strings(input, sink.buf + sink.len, BLOCK + SLACK - sink.len,
                                                !run_length);
      if (got > 0) {
        if (run_length) n.repeat = sink.buf[sink.len + got - 1];
        sink.len += got;
        if (sink.len >= BLOCK) sink_flush(sink);
        continue;
      }
    }
    unsigned char* at = sink.buf + sink.len;  // sink.len < BLOCK: a whole string fits
    const int len = uncrunch_string(input, at, &flag);
    if (len < 0) break;
    const size_t size = static_cast<size_t>(len);
    if (!run_length || (!flag && !n.count_next)) {
      if (run_length) n.repeat = at[size - 1];
      sink.len += size;
      if (sink.len >= BLOCK) sink_flush(sink);
    } else {
      std::memcpy(string, at, size);
      for (size_t i = 0; i < size; ++i) ncr_feed(n, sink, string[i]);
    }
  }
}

}  // namespace

int unpack_entry(File* input, File* output, const ArchiveHeader& h) {
  unpack_crc = 0;
  stored_bytes_left = h.stored_size;
  ncr_unpack_reset();

  sink.output = output;
  sink.crc = 0;
  sink.len = 0;
  Ncr n = {ncr_unpack.state == 1, ncr_unpack.repeat_byte};

  switch (current_stowage) {
    case STOWAGE_STORED_OLD:
    case STOWAGE_STORED:
      unpack_stored(input);
      break;
    case STOWAGE_PACKED:
      unpack_packed(input, n);
      break;
    case STOWAGE_SQUEEZED:
      unpack_squeezed(input, n);
      break;
    case STOWAGE_CRUNCHED_PLAIN:
      unpack_crunched(input, n, false);
      break;
    case STOWAGE_CRUNCHED:
      unpack_crunched(input, n, true);
      break;
    default:
      std::printf("I don't know how to unpack file %.*s\n", NAME_FIELD_SIZE, h.name);
      std::printf("I think you need a newer version of WEX\n");
      // A negative size cannot be sound; taking it as "to the end" keeps the
      // caller from reading this header again.
      if (h.stored_size >= 0) {
        file_seek(input, h.stored_size, SEEK_CUR);
      } else {
        file_seek(input, 0, SEEK_END);
      }
      return 1;
  }
  sink_flush(sink);
  unpack_crc = sink.crc;
  ncr_unpack.state = n.count_next ? 1 : 0;
  ncr_unpack.repeat_byte = static_cast<uint8_t>(n.repeat);

  if (unpack_crc == h.crc) return 0;
  std::printf("WARNING: File %.*s fails CRC check\n", NAME_FIELD_SIZE, h.name);
  return 1;
}
