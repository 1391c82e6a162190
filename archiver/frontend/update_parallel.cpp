// Packing ahead: worker threads take the files in order, each packs one into
// the scratch file of its slot with a pack context of its own, and the main
// thread writes them out in the same order. A file at most `slots` places
// ahead of the one being written may be packed, so the memory and scratch in
// use stay bounded whatever the number of files: each thread owns a context
// (about 3 MiB at most, touched only as far as its files need), each slot a
// scratch file of its own, which the packed form (a crunched form included,
// written there as it is made) goes into.
//
// Nothing a worker does ends the run: where one thread would stop (a write
// that fails, a file grown too large or that cannot be read again), the
// worker gives the file up and the main thread packs it as one thread does,
// in its turn, with the same messages and stop. A file that changed while a
// worker read it is reported in its turn with that worker's words, as one
// thread reading it then would.
#include "archiver/frontend/update_parallel.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "archiver/common/fatal.h"
#include "archiver/format/header.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/packing/pack.h"
#include "archiver/platform/replace.h"
#include "archiver/platform/sources.h"
#include "archiver/platform/temp_file.h"
#include "archiver/platform/threads.h"

int pack_threads = 0;

bool set_pack_threads(const char* value) {
  int n = 0;
  const char* p = value;
  for (; *p >= '0' && *p <= '9' && n <= MAX_PACK_THREADS; ++p) n = n * 10 + (*p - '0');
  if (p == value || *p != '\0' || n < 1 || n > MAX_PACK_THREADS) {
    std::fprintf(stderr, "kobwex: --threads takes a number from 1 to %d\n", MAX_PACK_THREADS);
    return false;
  }
  pack_threads = n;
  return true;
}

namespace {

// Slots per thread: a worker that finds none free sleeps until the main
// thread has written a thread's worth of files, and is woken with the others
// (one wake-up per file written would cost the main thread more than the
// writing).
constexpr size_t SLOTS_PER_THREAD = 4;

struct Slot {
  File* scratch = nullptr;  // the packed form, from its start
  size_t file = 0;          // the file it holds or is packing
  bool ready = false;
  PackedAhead outcome = PackedAhead::redo;
  ArchiveHeader h{};
  unsigned char stowage = 0;
  char words[sizeof PackContext::words] = {};
};

struct Worker {
  PackContext* context = nullptr;
  std::thread thread;
};

}  // namespace

struct PackAhead {
  std::vector<PackAheadFile> files;
  FileId new_archive;
  PackAheadOpen open = nullptr;
  std::vector<Slot> slots;
  std::vector<Worker> workers;
  std::mutex lock;
  std::condition_variable for_workers;  // a slot came free, or stopping
  std::condition_variable for_writer;   // a slot is ready
  size_t next = 0;     // the next file a worker takes
  size_t written = 0;  // files written out (or passed) by the main thread
  bool stopping = false;
};

namespace {

void pack_into(PackAhead& p, Worker& w, Slot& slot) {
  const PackAheadFile& f = p.files[slot.file];
  SourceInfo info;
  File* source = p.open(f.source, &info);
  if (source == nullptr || info.id == p.new_archive) {
    if (source != nullptr) file_close(source);
    slot.outcome = PackedAhead::unreadable;
    return;
  }
  std::memset(&slot.h, 0, sizeof slot.h);
  std::memcpy(slot.h.name, f.entry, std::strlen(f.entry) + 1);
  slot.h.date = info.date;
  slot.h.time = info.time;
  slot.outcome = PackedAhead::redo;
  if (!slot.scratch->failed && file_seek(slot.scratch, 0, SEEK_SET)) {
    try {
      const bool packed = pack_entry(*w.context, source, slot.scratch, &slot.h);
      // A longer form tried first (crunching, given up) leaves nothing past
      // the chosen one to hold room on the disk.
      if (packed && file_seek(slot.scratch, slot.h.stored_size, SEEK_SET)) file_cut_here(slot.scratch);
      slot.outcome = packed ? PackedAhead::packed : PackedAhead::changed;
      slot.stowage = w.context->stowage;
      std::memcpy(slot.words, w.context->words, sizeof slot.words);
    } catch (const PackGivenUp&) {
    }
  }
  file_close(source);
}

void work(PackAhead& p, Worker& w) {
  std::unique_lock<std::mutex> held(p.lock);
  for (;;) {
    p.for_workers.wait(held, [&] {
      return p.stopping || p.next >= p.files.size() || p.next < p.written + p.slots.size();
    });
    if (p.stopping || p.next >= p.files.size()) return;
    Slot& slot = p.slots[p.next % p.slots.size()];
    slot.file = p.next++;
    slot.ready = false;
    held.unlock();
    pack_into(p, w, slot);
    held.lock();
    slot.ready = true;
    p.for_writer.notify_one();  // the main thread is the only one waiting on it
  }
}

Slot& slot_of(PackAhead* p, size_t i) { return p->slots[i % p->slots.size()]; }

// A slot's scratch file emptied once the main thread is done with it: what it
// held is in the archive now (or was never to be), and a disk with room for
// the result alone has no room for both.
void empty_scratch(Slot& slot) {
  if (file_seek(slot.scratch, 0, SEEK_SET)) file_cut_here(slot.scratch);
}

// Gives back or closes every scratch file and frees every context.
void release(PackAhead* p) {
  bool given_back = false;
  auto put_away = [&](File* f) {
    if (f == nullptr) return;
    if (!given_back && !f->failed) {
      private_temp_give_back(f);
      given_back = true;
    } else {
      file_close(f);
    }
  };
  for (Worker& w : p->workers) pack_context_free(w.context);
  for (Slot& s : p->slots) put_away(s.scratch);
  delete p;
}

}  // namespace

PackAhead* pack_ahead_start(const std::vector<PackAheadFile>& files, const FileId& new_archive,
                            PackAheadOpen open) {
#ifdef KOB_FUZZING
  return nullptr;  // the fuzz build's file bookkeeping is for one thread
#endif
  size_t threads = pack_threads > 0 ? static_cast<size_t>(pack_threads) : static_cast<size_t>(usable_cores());
  // A file packed on this thread may crunch on a second one.
  pack_second_thread = threads >= 2;
  if (threads > files.size()) threads = files.size();
  if (threads < 2) return nullptr;
  auto* p = new PackAhead;
  p->files = files;
  p->new_archive = new_archive;
  p->open = open;
  p->workers.resize(threads);
  p->slots.resize(threads * SLOTS_PER_THREAD);
  bool ready = true;
  for (Worker& w : p->workers) {
    w.context = ready ? pack_context_new(&GIVE_UP_STOPS) : nullptr;
    if (w.context != nullptr) w.context->keep_words = true;
    ready = ready && w.context != nullptr;
  }
  // Private scratch files are regular files written in place: a crunched
  // form goes straight into them, and no worker takes a scratch file itself.
  for (Slot& s : p->slots) {
    s.scratch = ready ? private_temp_take() : nullptr;
    ready = ready && s.scratch != nullptr;
  }
  if (!ready) {
    release(p);
    return nullptr;
  }
  size_t started = 0;
  for (Worker& w : p->workers) {
    try {
      w.thread = start_quiet_thread([p, &w] { work(*p, w); });
      ++started;
    } catch (const std::system_error&) {
      break;
    }
  }
  if (started == 0) {
    release(p);
    return nullptr;
  }
  return p;
}

PackedAhead pack_ahead_wait(PackAhead* p, size_t i) {
  Slot& slot = slot_of(p, i);
  std::unique_lock<std::mutex> held(p->lock);
  p->for_writer.wait(held, [&] { return slot.ready && slot.file == i; });
  if (slot.outcome == PackedAhead::packed || slot.outcome == PackedAhead::changed) return slot.outcome;
  // Nothing to write: the slot is free for a file further on.
  empty_scratch(slot);
  p->written = i + 1;
  p->for_workers.notify_all();
  return slot.outcome;
}

void pack_ahead_write(PackAhead* p, size_t i) {
  Slot& slot = slot_of(p, i);
  if (slot.outcome == PackedAhead::packed) {
    current_stowage = slot.stowage;
    write_header(slot.h, archive_file);
    if (!file_seek(slot.scratch, 0, SEEK_SET)) fatal_abort("Cannot read temporary file ", CRUNCH_TEMP_NAME);
    // A piece at a time, each piece's room in scratch given back once it is
    // copied: the form is never on the disk twice.
    constexpr int64_t PIECE = 64 << 10;
    for (int64_t done = 0; done < slot.h.stored_size;) {
      const int64_t n = slot.h.stored_size - done < PIECE ? slot.h.stored_size - done : PIECE;
      bool failed = false;
      const int64_t copied = file_copy(slot.scratch, archive_file, n, &failed);
      if (failed) stop_write_fail();
      if (copied != n) fatal_abort("Cannot read temporary file ", CRUNCH_TEMP_NAME);
      file_release_range(slot.scratch, done, n);
      done += n;
    }
    if (!file_flush(archive_file)) stop_write_fail();
  }
  // A file that changed leaves nothing, its date included, as with one thread.
  std::fputs(slot.words, stdout);
  empty_scratch(slot);
  std::lock_guard<std::mutex> held(p->lock);
  p->written = i + 1;
  if (p->written + p->slots.size() - p->next >= p->workers.size()) p->for_workers.notify_all();
}

void pack_ahead_end(PackAhead* p) {
  if (p == nullptr) return;
  {
    std::lock_guard<std::mutex> held(p->lock);
    p->stopping = true;
    p->for_workers.notify_all();
  }
  for (Worker& w : p->workers) {
    if (w.thread.joinable()) w.thread.join();
  }
  release(p);
}
