// Method selection: one analysis pass for all four sizes, then the smallest form.
#include "archiver/packing/pack.h"

#include <cstdint>
#include <cstdio>

#include "archiver/format/crc16.h"
#include "archiver/common/fatal.h"
#include "archiver/packing/crunch.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/squeeze.h"
#include "archiver/platform/temp_file.h"

namespace {

// A size that cannot be the entry's: not representable in the header's 32
// bits, or (for crunching) not backed by the temporary file.
constexpr int64_t UNAVAILABLE = INT64_MAX;

unsigned char copy_buffer[FILE_BUFFER_SIZE];
PackedReader reader;  // the analysis pass and the packing pass

[[noreturn]] void too_large(const ArchiveHeader& h) {
  fatal_abort("File grew too large for the archive while being added: ", h.name);
}

void rewind_source(File* source, const ArchiveHeader& h) {
  if (!file_seek(source, 0, SEEK_SET)) fatal_abort("Cannot reread file: ", h.name);
}

int64_t representable(int64_t size) { return size > INT32_MAX ? UNAVAILABLE : size; }

// Copies the source from its start as it is now; the header describes exactly
// the bytes copied.
void store(File* source, File* archive, ArchiveHeader* h) {
  rewind_source(source, *h);
  current_stowage = STOWAGE_STORED;
  int64_t copied = 0;
  uint16_t crc = 0;
  for (size_t got; (got = file_read(source, copy_buffer, sizeof copy_buffer)) > 0;) {
    copied += static_cast<int64_t>(got);
    if (copied > INT32_MAX) too_large(*h);
    crc = crc16_block(crc, copy_buffer, got);
    if (!file_write(archive, copy_buffer, got)) stop_write_fail();
  }
  h->crc = crc;
  h->file_length = h->stored_size = static_cast<int32_t>(copied);
}

// Second pass through the run-length encoder, a block at a time, counting afresh.
void pack(File* source, File* archive, ArchiveHeader* h) {
  rewind_source(source, *h);
  current_stowage = STOWAGE_PACKED;
  packed_reader_start(reader);
  int64_t written = 0;
  do {
    const size_t n = packed_reader_next(reader, source);
    written += static_cast<int64_t>(n);
    if (written > INT32_MAX) too_large(*h);
    if (!file_write(archive, reader.packed, n)) stop_write_fail();
  } while (!reader.ended);
  h->crc = reader.crc;
  h->file_length = static_cast<int32_t>(reader.length);
  h->stored_size = static_cast<int32_t>(written);
}

// The tree was built from the analysis pass; a file that changed since would
// be coded wrongly, so it is stored instead, over what was written.
void squeeze(File* source, File* archive, ArchiveHeader* h) {
  const int32_t length = h->file_length;
  const uint16_t crc = h->crc;
  const int64_t data_start = file_tell(archive);
  rewind_source(source, *h);
  current_stowage = STOWAGE_SQUEEZED;
  const SqueezeWritten w = squeeze_write(source, archive);
  h->stored_size = w.stored_size;
  if (w.file_length == length && w.crc == crc) return;
  std::fputs("storing, ", stdout);
  if (!file_seek(archive, data_start, SEEK_SET)) stop_write_fail();
  store(source, archive, h);
}

void crunch_copy(File* temp, File* archive, ArchiveHeader* h, int64_t crunched) {
  current_stowage = STOWAGE_CRUNCHED;
  h->stored_size = static_cast<int32_t>(crunched);
  FileBytes held;
  if (crunch_held(&held)) {
    if (!file_write(archive, held.data, held.size)) stop_write_fail();
    return;
  }
  bool failed = false;
  if (!file_seek(temp, 0, SEEK_SET)) fatal_abort("Cannot read temporary file ", CRUNCH_TEMP_NAME);
  int64_t copied = file_copy(temp, archive, crunched, &failed);
  if (failed) stop_write_fail();
  if (copied != crunched) fatal_abort("Cannot read temporary file ", CRUNCH_TEMP_NAME);
}

// What the analysis pass found.
struct Analysis {
  int32_t length;  // bytes read (32 bits, wrapping)
  uint16_t crc;    // their checksum
  int64_t packed;  // length of the run-length-packed stream
};

// The analysis pass, a block at a time: reads source to its end, counts the
// packed stream for squeezing and crunches it, held in memory while it is
// short, else into temp (null: only counted).
Analysis analyze(File* source, File* temp) {
  crunch_start();
  if (temp != nullptr) crunch_hold();
  squeeze_reset();
  packed_reader_start(reader);
  int64_t packed = 0;
  do {
    const size_t n = packed_reader_next(reader, source);
    packed += static_cast<int64_t>(n);
    squeeze_count_block(reader.packed, n);
    crunch_block(reader.packed, n, temp);
  } while (!reader.ended);
  return Analysis{static_cast<int32_t>(reader.length), reader.crc, packed};
}

}  // namespace

void pack_entry(File* source, File* archive, ArchiveHeader* h) {
  std::fputs(" analyzing, ", stdout);
  std::fflush(stdout);
  // Without the temporary file the crunch encoder only counts, and crunching
  // cannot be chosen.
  File* temp = private_temp_take();

  const Analysis a = analyze(source, temp);
  int32_t predicted = squeeze_predict();
  crunch_finish(temp);

  const int64_t length = a.length;
  const int64_t packed = representable(a.packed);
  const int64_t squeezed = predicted == INT32_MAX ? UNAVAILABLE : predicted;
  int64_t crunched = UNAVAILABLE;
  FileBytes held;
  if (temp != nullptr && crunch_held(&held)) {
    crunched = static_cast<int64_t>(held.size);
  } else if (temp != nullptr) {
    if (!file_flush(temp)) stop_temp_write_fail();
    // crunched_size is 32 bits; the file's own size says whether it wrapped.
    if (file_tell(temp) == crunched_size) crunched = crunched_size;
  }

  h->crc = a.crc;
  h->file_length = a.length;

  if (length <= packed && length <= squeezed && length <= crunched) {
    std::fputs("storing, ", stdout);
    std::fflush(stdout);
    store(source, archive, h);
  } else if (packed < squeezed && packed < crunched) {
    std::fputs("packing, ", stdout);
    std::fflush(stdout);
    pack(source, archive, h);
  } else if (squeezed < crunched) {
    std::fputs("squeezing, ", stdout);
    std::fflush(stdout);
    squeeze(source, archive, h);
  } else {
    std::fputs("crunching, ", stdout);
    std::fflush(stdout);
    crunch_copy(temp, archive, h, crunched);
  }
  if (!file_flush(archive)) stop_write_fail();

  private_temp_give_back(temp);  // it has no name on disk; emptied when taken again
  std::fputs("done.\n", stdout);
}
