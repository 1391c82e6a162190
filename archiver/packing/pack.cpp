// Method selection: one analysis pass for all four sizes, then the smallest form.
#include "archiver/packing/pack.h"

#include <cstdint>
#include <cstdio>

#include "archiver/format/crc16.h"
#include "archiver/common/fatal.h"
#include "archiver/packing/crunch.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/squeeze.h"
#include "archiver/platform/replace.h"
#include "archiver/platform/sources.h"
#include "archiver/platform/temp_file.h"

namespace {

// A size that cannot be the entry's: not representable in the header's 32
// bits, or (for crunching) given up or not backed by the scratch file.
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

// The tree was built from the analysis pass; a file that changed since is
// coded wrongly, and the caller is told.
void squeeze(File* source, File* archive, ArchiveHeader* h) {
  rewind_source(source, *h);
  current_stowage = STOWAGE_SQUEEZED;
  const SqueezeWritten w = squeeze_write(source, archive);
  h->stored_size = w.stored_size;
  h->file_length = w.file_length;
  h->crc = w.crc;
}

// The crunched form as the entry's data: held in memory, written now; else
// already in place in the archive (written there by the analysis pass), or
// copied from the scratch file.
void crunch_copy(File* scratch, File* archive, int64_t data_start, ArchiveHeader* h,
                 int64_t crunched) {
  current_stowage = STOWAGE_CRUNCHED;
  h->stored_size = static_cast<int32_t>(crunched);
  FileBytes held;
  if (crunch_held(&held)) {
    if (!file_write(archive, held.data, held.size)) stop_write_fail();
    return;
  }
  if (scratch == archive) {
    if (file_tell(archive) != data_start + crunched) stop_write_fail();
    return;
  }
  bool failed = false;
  if (!file_seek(scratch, 0, SEEK_SET)) fatal_abort("Cannot read temporary file ", CRUNCH_TEMP_NAME);
  int64_t copied = file_copy(scratch, archive, crunched, &failed);
  if (failed) stop_write_fail();
  if (copied != crunched) fatal_abort("Cannot read temporary file ", CRUNCH_TEMP_NAME);
}

// What the analysis pass found.
struct Analysis {
  int32_t length;  // bytes read (32 bits, wrapping)
  uint16_t crc;    // their checksum
  int64_t packed;  // length of the run-length-packed stream
  bool crunched;   // the crunched form was made whole (not given up)
};

// The analysis pass, a block at a time: reads source to its end, counts the
// packed stream for squeezing and crunches it, held in memory while it is
// short, else into scratch. Crunching is given up once its form is longer
// than limit bytes: it can no longer be the smallest.
Analysis analyze(File* source, File* scratch, int64_t limit) {
  crunch_start();
  crunch_hold();
  squeeze_reset();
  packed_reader_start(reader);
  int64_t packed = 0;
  bool crunching = true;
  do {
    const size_t n = packed_reader_next(reader, source);
    packed += static_cast<int64_t>(n);
    squeeze_count_block(reader.packed, n);
    if (crunching) {
      crunch_block(reader.packed, n, scratch);
      crunching = crunched_size <= limit;
    }
  } while (!reader.ended);
  if (crunching) crunch_finish(scratch);
  return Analysis{static_cast<int32_t>(reader.length), reader.crc, packed,
                  crunching && crunched_size <= limit};
}

}  // namespace

bool pack_entry(File* source, File* archive, ArchiveHeader* h) {
  // The state before the first byte is read, and before the word that says
  // the reading begins.
  SourceState before;
  const bool looked = source_state(source, &before);
  std::fputs(" analyzing, ", stdout);
  std::fflush(stdout);
  // The crunched form is written where it ends up: into the archive at the
  // entry's data, overwritten when another form wins. Only an archive that
  // cannot go back (a pipe) needs a scratch file.
  const int64_t data_start = file_overwritable(archive) ? file_tell(archive) : -1;
  File* scratch = archive;
  if (data_start < 0) {
    scratch = private_temp_take();
    if (scratch == nullptr) fatal_abort("Cannot create temporary file ", CRUNCH_TEMP_NAME);
  }
  // No form can win that is longer than the file; its size as it is now (a
  // file that changes meanwhile is refused by the caller).
  int64_t limit = looked ? before.size : -1;
  if (limit < 0 || limit > INT32_MAX) limit = INT32_MAX;

  const Analysis a = analyze(source, scratch, limit);
  int32_t predicted = squeeze_predict();

  const int64_t length = a.length;
  const int64_t packed = representable(a.packed);
  const int64_t squeezed = predicted == INT32_MAX ? UNAVAILABLE : predicted;
  int64_t crunched = UNAVAILABLE;
  FileBytes held;
  if (a.crunched && crunch_held(&held)) {
    crunched = static_cast<int64_t>(held.size);
  } else if (a.crunched && scratch == archive) {
    crunched = crunched_size;
  } else if (a.crunched) {
    if (!file_flush(scratch)) stop_temp_write_fail();
    // crunched_size is 32 bits; the file's own size says whether it wrapped.
    if (file_tell(scratch) == crunched_size) crunched = crunched_size;
  }

  h->crc = a.crc;
  h->file_length = a.length;

  const bool crunch_wins = !(length <= packed && length <= squeezed && length <= crunched) &&
                           !(packed < squeezed && packed < crunched) && !(squeezed < crunched);
  // Another form goes over whatever the analysis wrote into the archive.
  if (!crunch_wins && scratch == archive && !file_seek(archive, data_start, SEEK_SET)) {
    stop_write_fail();
  }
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
    crunch_copy(scratch, archive, data_start, h, crunched);
  }
  // Nothing of a crunched form that lost stays behind the entry.
  FileBytes kept;
  if (!crunch_wins && scratch == archive && !crunch_held(&kept) && !file_cut_here(archive)) {
    stop_write_fail();
  }
  if (!file_flush(archive)) stop_write_fail();

  // The scratch file has no name on disk; emptied when taken again.
  if (scratch != archive) private_temp_give_back(scratch);
  // The file as it was when its reading began: the same size and time, and
  // a second reading the same bytes as the first.
  SourceState after;
  const bool unchanged = looked && source_state(source, &after) && after == before &&
                         h->file_length == a.length && h->crc == a.crc;
  if (!unchanged) return false;
  std::fputs("done.\n", stdout);
  return true;
}
