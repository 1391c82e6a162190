// Unpack dispatcher: chains the decoders by the entry's stowage code and
// checks the restored bytes' checksum.
#include "archiver/packing/unpack.h"

#include <cstdio>

#include "archiver/format/crc16.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/uncrunch.h"
#include "archiver/packing/unsqueeze.h"

namespace {

constexpr size_t COPY_BLOCK = 16 * 1024;
unsigned char copy_buffer[COPY_BLOCK];

// Stowage 1 and 2: limited_read into checked_write, in blocks.
void unpack_stored(File* input, File* output) {
  for (;;) {
    if (stored_bytes_left == 0) return;
    size_t want = COPY_BLOCK;
    if (stored_bytes_left > 0 && static_cast<size_t>(stored_bytes_left) < want) {
      want = static_cast<size_t>(stored_bytes_left);
    }
    size_t got = file_read(input, copy_buffer, want);
    stored_bytes_left =
        static_cast<int32_t>(static_cast<uint32_t>(stored_bytes_left) - static_cast<uint32_t>(got));
    unpack_crc = crc16_block(unpack_crc, copy_buffer, got);
    if (output != nullptr && !file_write(output, copy_buffer, got)) checked_write_failed();
    if (got < want) {
      // The archive ended: limited_read would have counted the failed read too.
      stored_bytes_left = static_cast<int32_t>(static_cast<uint32_t>(stored_bytes_left) - 1u);
      return;
    }
  }
}

void unpack_packed(File* input, File* output) {
  for (int c = limited_read(input); c >= 0; c = limited_read(input)) ncr_unpack_put(c, output);
}

void unpack_squeezed(File* input, File* output) {
  unsqueeze_start(input);
  for (int c = unsqueeze_next(input); c >= 0; c = unsqueeze_next(input)) ncr_unpack_put(c, output);
}

void unpack_crunched(File* input, File* output, bool run_length) {
  uncrunch_start();
  if (run_length) {
    for (int c = uncrunch_next(input); c >= 0; c = uncrunch_next(input)) ncr_unpack_put(c, output);
  } else {
    for (int c = uncrunch_next(input); c >= 0; c = uncrunch_next(input)) checked_write(c, output);
  }
}

}  // namespace

int unpack_entry(File* input, File* output, const ArchiveHeader& h) {
  unpack_crc = 0;
  stored_bytes_left = h.stored_size;
  ncr_unpack_reset();

  switch (current_stowage) {
    case STOWAGE_STORED_OLD:
    case STOWAGE_STORED:
      unpack_stored(input, output);
      break;
    case STOWAGE_PACKED:
      unpack_packed(input, output);
      break;
    case STOWAGE_SQUEEZED:
      unpack_squeezed(input, output);
      break;
    case STOWAGE_CRUNCHED_PLAIN:
      unpack_crunched(input, output, false);
      break;
    case STOWAGE_CRUNCHED:
      unpack_crunched(input, output, true);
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

  if (unpack_crc == h.crc) return 0;
  std::printf("WARNING: File %.*s fails CRC check\n", NAME_FIELD_SIZE, h.name);
  return 1;
}
