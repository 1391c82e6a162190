// Method selection: one analysis pass for all four sizes, then the smallest form.
#include "archiver/packing/pack.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "archiver/format/crc16.h"
#include "archiver/platform/replace.h"
#include "archiver/platform/sources.h"
#include "archiver/platform/temp_file.h"
#include "archiver/platform/threads.h"

bool pack_second_thread = false;

namespace {

// A size that cannot be the entry's: not representable in the header's 32
// bits, or (for crunching) given up or not backed by the scratch file.
constexpr int64_t UNAVAILABLE = INT64_MAX;

// Gives one progress word: printed (flushed when asked) or kept.
void say(PackContext& c, const char* word, bool flush) {
  if (!c.keep_words) {
    std::fputs(word, stdout);
    if (flush) std::fflush(stdout);
    return;
  }
  const size_t n = std::strlen(word);
  if (n > sizeof c.words - 1 - c.words_len) return;
  std::memcpy(c.words + c.words_len, word, n + 1);
  c.words_len += n;
}

[[noreturn]] void too_large(PackContext& c, const ArchiveHeader& h) {
  pack_stop_abort(*c.stops, "File grew too large for the archive while being added: ", h.name);
}

void rewind_source(PackContext& c, File* source, const ArchiveHeader& h) {
  if (!file_seek(source, 0, SEEK_SET)) pack_stop_abort(*c.stops, "Cannot reread file: ", h.name);
}

int64_t representable(int64_t size) { return size > INT32_MAX ? UNAVAILABLE : size; }

// Copies the source from its start as it is now; the header describes exactly
// the bytes copied.
void store(PackContext& c, File* source, File* archive, ArchiveHeader* h) {
  rewind_source(c, source, *h);
  c.stowage = STOWAGE_STORED;
  int64_t copied = 0;
  uint16_t crc = 0;
  for (size_t got; (got = file_read(source, c.copy_buffer, sizeof c.copy_buffer)) > 0;) {
    copied += static_cast<int64_t>(got);
    if (copied > INT32_MAX) too_large(c, *h);
    crc = crc16_block(crc, c.copy_buffer, got);
    if (!file_write(archive, c.copy_buffer, got)) pack_stop_write_fail(*c.stops);
  }
  h->crc = crc;
  h->file_length = h->stored_size = static_cast<int32_t>(copied);
}

// Second pass through the run-length encoder, a block at a time, counting afresh.
void pack(PackContext& c, File* source, File* archive, ArchiveHeader* h) {
  rewind_source(c, source, *h);
  c.stowage = STOWAGE_PACKED;
  PackedReader& reader = c.reader;
  packed_reader_start(reader);
  int64_t written = 0;
  do {
    const size_t n = packed_reader_next(reader, source);
    written += static_cast<int64_t>(n);
    if (written > INT32_MAX) too_large(c, *h);
    if (!file_write(archive, reader.packed, n)) pack_stop_write_fail(*c.stops);
  } while (!reader.ended);
  h->crc = reader.crc;
  h->file_length = static_cast<int32_t>(reader.length);
  h->stored_size = static_cast<int32_t>(written);
}

// The tree was built from the analysis pass; a file that changed since is
// coded wrongly, and the caller is told.
void squeeze(PackContext& c, File* source, File* archive, ArchiveHeader* h) {
  rewind_source(c, source, *h);
  c.stowage = STOWAGE_SQUEEZED;
  const SqueezeWritten w = squeeze_write(c.squeeze, source, archive);
  h->stored_size = w.stored_size;
  h->file_length = w.file_length;
  h->crc = w.crc;
}

// The crunched form as the entry's data: held in memory, written now; else
// already in place in the archive (written there by the analysis pass), or
// copied from the scratch file.
void crunch_copy(PackContext& c, File* scratch, File* archive, int64_t data_start, ArchiveHeader* h,
                 int64_t crunched) {
  c.stowage = STOWAGE_CRUNCHED;
  h->stored_size = static_cast<int32_t>(crunched);
  FileBytes held;
  if (crunch_held(c.crunch, &held)) {
    if (!file_write(archive, held.data, held.size)) pack_stop_write_fail(*c.stops);
    return;
  }
  if (scratch == archive) {
    if (file_tell(archive) != data_start + crunched) pack_stop_write_fail(*c.stops);
    return;
  }
  bool failed = false;
  if (!file_seek(scratch, 0, SEEK_SET)) pack_stop_abort(*c.stops, "Cannot read temporary file ", CRUNCH_TEMP_NAME);
  int64_t copied = file_copy(scratch, archive, crunched, &failed);
  if (failed) pack_stop_write_fail(*c.stops);
  if (copied != crunched) pack_stop_abort(*c.stops, "Cannot read temporary file ", CRUNCH_TEMP_NAME);
}

// The crunched form made again from the source and written where it ends
// up, for a form that was only counted during the analysis; its writes
// fail as the archive's. The header describes the bytes written.
void recrunch(PackContext& c, File* source, File* archive, ArchiveHeader* h) {
  rewind_source(c, source, *h);
  c.stowage = STOWAGE_CRUNCHED;
  const PackStops to_archive{c.stops->abort, c.stops->write_fail, c.stops->write_fail};
  struct Restore {
    CrunchEncoder& e;
    const PackStops* stops;
    ~Restore() { e.stops = stops; }
  } restore{c.crunch, c.crunch.stops};
  c.crunch.stops = &to_archive;
  crunch_start(c.crunch);
  PackedReader& reader = c.reader;
  packed_reader_start(reader);
  do {
    const size_t n = packed_reader_next(reader, source);
    crunch_block(c.crunch, reader.packed, n, archive);
    if (c.crunch.size < 0) too_large(c, *h);
  } while (!reader.ended);
  crunch_finish(c.crunch, archive);
  if (c.crunch.size < 0) too_large(c, *h);
  h->crc = reader.crc;
  h->file_length = static_cast<int32_t>(reader.length);
  h->stored_size = c.crunch.size;
}

// After a block of the analysis: whether crunching goes on, given the bytes
// of the packed stream fed to it so far and the file's size (limit).
//
// The form can only win if it ends shorter than the file and not longer
// than the packed stream. Once the table is full no code stands for more
// than `longest` bytes, so the R packed bytes still to come add at least
// 1.5 R / longest bytes of codes: with c = 1.5 / longest below 1, the form
// ends at size + c R or more, past the packed stream's fed + R for every R
// below (limit - size) / c and at the file's size or more for every R from
// there on. When (limit - size) / c is at most limit - fed no R is left for
// a win, and crunching is given up.
//
// A form past the hold that is longer than the fed bytes is only counted
// from then on: it most likely loses, and if not it is made again.
bool crunch_goes_on(CrunchEncoder& e, int64_t fed, int64_t limit) {
  if (e.size > limit) return false;
  const int64_t longest = e.longest;
  if (e.table->entries_left == 0 && longest >= 2 && 2 * longest * (limit - e.size) <= 3 * (limit - fed)) {
    return false;
  }
  if (!e.counting && e.size > fed && e.size > static_cast<int64_t>(CRUNCH_HOLD_SIZE)) crunch_count_only(e);
  return true;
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
Analysis analyze(PackContext& c, File* source, File* scratch, int64_t limit) {
  crunch_start(c.crunch);
  crunch_hold(c.crunch);
  squeeze_reset(c.squeeze);
  PackedReader& reader = c.reader;
  packed_reader_start(reader);
  int64_t packed = 0;
  bool crunching = true;
  do {
    const size_t n = packed_reader_next(reader, source);
    packed += static_cast<int64_t>(n);
    squeeze_count_block(c.squeeze, reader.packed, n);
    if (crunching) {
      crunch_block(c.crunch, reader.packed, n, scratch);
      crunching = crunch_goes_on(c.crunch, packed, limit);
    }
  } while (!reader.ended);
  if (crunching) crunch_finish(c.crunch, scratch);
  return Analysis{static_cast<int32_t>(reader.length), reader.crc, packed, crunching && c.crunch.size <= limit};
}

// The analysis pass with the crunch on a second thread: this thread reads,
// packs and counts each block and hands a copy to the crunch thread, which
// takes the blocks in the same order (and gives up as analyze does); at
// most three are handed on and not yet crunched. A failed write to scratch
// on that thread is reported here, as the same stop, once the file has been
// read. False when no thread could be started (nothing is done then).
bool analyze_beside(PackContext& c, File* source, File* scratch, int64_t limit, Analysis* out) {
  constexpr size_t BLOCKS = sizeof c.crunch_blocks / sizeof c.crunch_blocks[0];
  std::mutex lock;
  std::condition_variable changed;
  size_t handed = 0;    // blocks handed on
  size_t crunched = 0;  // blocks the crunch thread is done with
  size_t length[BLOCKS] = {};
  bool ended = false;
  bool crunching = true;  // the crunch thread's own until it is joined
  bool failed = false;
  int failed_errno = 0;  // the reason, which the stop here tells

  crunch_start(c.crunch);
  crunch_hold(c.crunch);
  const PackStops* const stops = c.crunch.stops;
  c.crunch.stops = &GIVE_UP_STOPS;
  std::thread crunch_thread;
  try {
    crunch_thread = start_quiet_thread([&] {
      int64_t fed = 0;
      for (size_t k = 0;; ++k) {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return handed > k || ended; });
        if (handed == k) break;
        const size_t n = length[k % BLOCKS];
        held.unlock();
        if (crunching && !failed) {
          try {
            crunch_block(c.crunch, c.crunch_blocks[k % BLOCKS], n, scratch);
            fed += static_cast<int64_t>(n);
            crunching = crunch_goes_on(c.crunch, fed, limit);
          } catch (const PackGivenUp&) {
            failed = true;
            failed_errno = errno;
          }
        }
        held.lock();
        crunched = k + 1;
        changed.notify_all();
      }
      if (crunching && !failed) {
        try {
          crunch_finish(c.crunch, scratch);
        } catch (const PackGivenUp&) {
          failed = true;
          failed_errno = errno;
        }
      }
    });
  } catch (const std::system_error&) {
    c.crunch.stops = stops;
    return false;
  }

  squeeze_reset(c.squeeze);
  PackedReader& reader = c.reader;
  packed_reader_start(reader);
  int64_t packed = 0;
  for (size_t k = 0; !reader.ended; ++k) {
    const size_t n = packed_reader_next(reader, source);
    packed += static_cast<int64_t>(n);
    squeeze_count_block(c.squeeze, reader.packed, n);
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return k - crunched < BLOCKS; });
    held.unlock();
    std::memcpy(c.crunch_blocks[k % BLOCKS], reader.packed, n);
    held.lock();
    length[k % BLOCKS] = n;
    handed = k + 1;
    ended = reader.ended;
    changed.notify_all();
  }
  crunch_thread.join();
  c.crunch.stops = stops;
  if (failed) {
    errno = failed_errno;
    pack_stop_temp_write_fail(*c.stops);
  }
  *out = Analysis{static_cast<int32_t>(reader.length), reader.crc, packed, crunching && c.crunch.size <= limit};
  return true;
}

}  // namespace

PackContext* pack_context_new(const PackStops* stops) {
  // Zeroed by the allocator: the encoders start from all zero, and the
  // direct crunch index is only touched for files that need it.
  auto* c = static_cast<PackContext*>(std::calloc(1, sizeof(PackContext)));
  if (c == nullptr) return nullptr;
  c->stops = stops;
  c->crunch.table = &c->table;
  c->crunch.stops = stops;
  c->squeeze.stops = stops;
  return c;
}

void pack_context_free(PackContext* c) { std::free(c); }

bool pack_entry(PackContext& c, File* source, File* archive, ArchiveHeader* h) {
  c.words_len = 0;
  c.words[0] = '\0';
  // The state before the first byte is read, and before the word that says
  // the reading begins.
  SourceState before;
  const bool looked = source_state(source, &before);
  say(c, " analyzing, ", true);
  // The crunched form is written where it ends up: into the archive at the
  // entry's data, overwritten when another form wins. Only an archive that
  // cannot go back (a pipe) needs a scratch file.
  const int64_t data_start = file_overwritable(archive) ? file_tell(archive) : -1;
  File* scratch = archive;
  if (data_start < 0) {
    scratch = private_temp_take();
    if (scratch == nullptr) pack_stop_abort(*c.stops, "Cannot create temporary file ", CRUNCH_TEMP_NAME);
  }
  // No form can win that is longer than the file; its size as it is now (a
  // file that changes meanwhile is refused by the caller).
  int64_t limit = looked ? before.size : -1;
  if (limit < 0 || limit > INT32_MAX) limit = INT32_MAX;

  Analysis a;
  if (!c.second_thread || limit < SECOND_THREAD_SIZE || !analyze_beside(c, source, scratch, limit, &a)) {
    a = analyze(c, source, scratch, limit);
  }
  int32_t predicted = squeeze_predict(c.squeeze);

  const int64_t length = a.length;
  const int64_t packed = representable(a.packed);
  const int64_t squeezed = predicted == INT32_MAX ? UNAVAILABLE : predicted;
  int64_t crunched = UNAVAILABLE;
  FileBytes held;
  if (a.crunched && c.crunch.counting) {
    crunched = c.crunch.size;
  } else if (a.crunched && crunch_held(c.crunch, &held)) {
    crunched = static_cast<int64_t>(held.size);
  } else if (a.crunched && scratch == archive) {
    crunched = c.crunch.size;
  } else if (a.crunched) {
    if (!file_flush(scratch)) pack_stop_temp_write_fail(*c.stops);
    // The crunched size is 32 bits; the file's own size says whether it wrapped.
    if (file_tell(scratch) == c.crunch.size) crunched = c.crunch.size;
  }

  h->crc = a.crc;
  h->file_length = a.length;

  const bool crunch_wins = !(length <= packed && length <= squeezed && length <= crunched) &&
                           !(packed < squeezed && packed < crunched) && !(squeezed < crunched);
  // Another form, or a crunched one made again, goes over whatever the
  // analysis wrote into the archive.
  const bool remade = crunch_wins && c.crunch.counting;
  if ((!crunch_wins || remade) && scratch == archive && !file_seek(archive, data_start, SEEK_SET)) {
    pack_stop_write_fail(*c.stops);
  }
  if (length <= packed && length <= squeezed && length <= crunched) {
    say(c, "storing, ", true);
    store(c, source, archive, h);
  } else if (packed < squeezed && packed < crunched) {
    say(c, "packing, ", true);
    pack(c, source, archive, h);
  } else if (squeezed < crunched) {
    say(c, "squeezing, ", true);
    squeeze(c, source, archive, h);
  } else {
    say(c, "crunching, ", true);
    if (remade) {
      recrunch(c, source, archive, h);
    } else {
      crunch_copy(c, scratch, archive, data_start, h, crunched);
    }
  }
  // Nothing of a crunched form that lost stays behind the entry.
  FileBytes kept;
  if ((!crunch_wins || remade) && scratch == archive && !crunch_held(c.crunch, &kept) && !file_cut_here(archive)) {
    pack_stop_write_fail(*c.stops);
  }
  if (!file_flush(archive)) pack_stop_write_fail(*c.stops);

  // The scratch file has no name on disk; emptied when taken again.
  if (scratch != archive) private_temp_give_back(scratch);
  // The file as it was when its reading began: the same size and time, and
  // a second reading the same bytes as the first.
  SourceState after;
  const bool unchanged = looked && source_state(source, &after) && after == before &&
                         h->file_length == a.length && h->crc == a.crc;
  if (!unchanged) return false;
  say(c, "done.\n", false);
  return true;
}

bool pack_entry(File* source, File* archive, ArchiveHeader* h) {
  static PackContext* const solo = [] {
    PackContext* c = pack_context_new(&PROGRAM_STOPS);
    if (c == nullptr) PROGRAM_STOPS.abort("Out of memory", "");
    return c;
  }();
  solo->second_thread = pack_second_thread;
  const bool packed = pack_entry(*solo, source, archive, h);
  current_stowage = solo->stowage;
  return packed;
}
