// Decoding ahead for extraction: a queue of jobs in the archive's order,
// workers started as the queue grows (up to the thread count), each with its
// own reading of the archive (a descriptor of its own, read by offset) and
// its own decoding state.
#include "archiver/frontend/extract_ahead.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "archiver/frontend/update_parallel.h"
#include "archiver/packing/unpack.h"
#include "archiver/platform/output_file.h"
#include "archiver/platform/names.h"
#include "archiver/platform/threads.h"

namespace {

// Jobs out per worker: enough that the main thread, putting earlier files in
// place, seldom waits for one, and that workers seldom sleep.
constexpr size_t JOBS_PER_WORKER = 8;

// The main thread puts every file in place, one at a time; more workers than
// this keep pace with it no better, and add to the kernel's contention
// between them.
constexpr size_t MOST_WORKERS = 7;

// Descriptors left to the main thread: the standard ones, the archive, up
// to 64 kept folders, and room for the run's other files.
constexpr long DESCRIPTORS_KEPT = 128;

struct Worker {
  std::thread thread;
};

}  // namespace

struct ExtractAhead {
  int archive_fd = -1;
  size_t max_workers = 0;
  std::vector<std::unique_ptr<Worker>> workers;
  std::mutex lock;
  std::condition_variable for_workers;  // a job was given, or stopping
  std::condition_variable for_main;     // a job is done
  std::deque<AheadJob*> todo;
  size_t sleeping = 0;  // workers waiting for a job
  size_t waking = 0;    // of those, told to wake and not yet awake
  size_t running = 0;   // jobs taken and not yet done
  bool stopping = false;
};

namespace {

// The worker's own reading of the archive and state; a job it cannot take
// up (none to be had) is left not made, for the main thread.
struct Reader {
  File* archive = nullptr;
  UnpackState* state = nullptr;
  explicit Reader(int archive_fd) {
    const int fd = ::dup(archive_fd);
    if (fd >= 0) archive = file_adopt(fd);
    state = unpack_state_new();
  }
  ~Reader() {
    if (archive != nullptr) file_close(archive);
    unpack_state_free(state);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
};

void restore(Reader& r, AheadJob& job) {
  if (r.archive == nullptr || r.state == nullptr) return;
  job.out = output_unnamed_new(job.folder_fd);
  if (job.out == nullptr) return;
  if (!file_seek(r.archive, job.data_offset, SEEK_SET)) {
    file_close(job.out);
    job.out = nullptr;
    return;
  }
  // The first read takes the whole entry when it fits the buffer.
  const size_t size = static_cast<size_t>(job.h.stored_size);
  r.archive->refill_size = size < FILE_FIRST_REFILL ? FILE_FIRST_REFILL
                           : size > FILE_BUFFER_SIZE ? FILE_BUFFER_SIZE
                                                     : size;
  job.unpacked = unpack_entry_aside(*r.state, r.archive, job.out, job.h, job.stowage, &job.said);
  // Stamping writes the file out first; a write that fails leaves its flag.
  if (job.unpacked != UNPACK_DAMAGED && !job.out->failed) file_set_stamp(job.out, job.h.date, job.h.time);
}

// A worker takes job after job while there are any, and sleeps when there
// are none.
void work(ExtractAhead& p) {
  Reader reader(p.archive_fd);
  std::unique_lock<std::mutex> held(p.lock);
  for (;;) {
    if (p.todo.empty() && !p.stopping) {
      ++p.sleeping;
      p.for_workers.wait(held, [&] { return p.stopping || p.waking > 0; });
      if (p.waking > 0) --p.waking;
      --p.sleeping;
    }
    if (p.todo.empty()) {
      if (p.stopping) return;  // every job done
      continue;
    }
    AheadJob* job = p.todo.front();
    p.todo.pop_front();
    ++p.running;
    held.unlock();
    restore(reader, *job);
    held.lock();
    job->done = true;
    --p.running;
    p.for_main.notify_one();  // the main thread is the only one waiting on it
  }
}

// Jobs waiting beyond what the workers awake will take up next: a sleeping
// worker is woken, else one more is started. Waking a thread costs the main
// thread a system call, so workers are woken only as the queue grows.
void grow(ExtractAhead* p) {
  const size_t awake = p->workers.size() - p->sleeping + p->waking;
  if (p->todo.size() <= awake) return;
  if (p->sleeping > p->waking) {
    ++p->waking;
    p->for_workers.notify_one();
    return;
  }
  if (p->workers.size() >= p->max_workers) return;
  auto w = std::make_unique<Worker>();
  try {
    w->thread = start_quiet_thread([p] { work(*p); });
  } catch (const std::system_error&) {
    // No more threads: those running take the jobs; with none, the main
    // thread waits for nothing, so one must exist.
    if (p->workers.empty()) p->max_workers = 0;
    return;
  }
  p->workers.push_back(std::move(w));
}

}  // namespace

ExtractAhead* extract_ahead_start(File* archive) {
#ifdef KOB_FUZZING
  return nullptr;  // the fuzz build's file bookkeeping is for one thread
#endif
  const int threads = pack_threads > 0 ? pack_threads : usable_cores();
  if (threads < 2 || archive == nullptr || !archive->seekable || !output_unnamed_ready()) return nullptr;
  // Each job out holds its new file open and each worker the archive; the
  // main thread keeps its own (its kept folders among them) besides.
  const long spare = (open_files_limit() - DESCRIPTORS_KEPT) / static_cast<long>(JOBS_PER_WORKER + 1);
  size_t workers = static_cast<size_t>(threads - 1);
  if (workers > MOST_WORKERS) workers = MOST_WORKERS;
  if (static_cast<long>(workers) > spare) workers = spare > 0 ? static_cast<size_t>(spare) : 0;
  if (workers == 0) return nullptr;
  keep_freed_memory();  // each new file's buffer is made on a worker and freed here
  auto* p = new ExtractAhead;
  p->archive_fd = archive->fd;
  p->max_workers = workers;
  return p;
}

size_t extract_ahead_room(const ExtractAhead* p) { return p->max_workers * JOBS_PER_WORKER; }

void extract_ahead_give(ExtractAhead* p, AheadJob* job) {
  std::lock_guard<std::mutex> held(p->lock);
  p->todo.push_back(job);
  grow(p);
  if (p->workers.empty()) {
    // Not one thread could be started: the job is left not made.
    p->todo.pop_back();
    job->done = true;
  }
}

void extract_ahead_wait(ExtractAhead* p, AheadJob* job) {
  std::unique_lock<std::mutex> held(p->lock);
  p->for_main.wait(held, [&] { return job->done; });
}

void extract_ahead_quiet(ExtractAhead* p) {
  std::unique_lock<std::mutex> held(p->lock);
  p->for_main.wait(held, [&] { return p->todo.empty() && p->running == 0; });
}

void extract_ahead_end(ExtractAhead* p) {
  if (p == nullptr) return;
  {
    std::lock_guard<std::mutex> held(p->lock);
    p->stopping = true;
    p->for_workers.notify_all();
  }
  for (auto& w : p->workers) {
    if (w->thread.joinable()) w->thread.join();
  }
  delete p;
}
