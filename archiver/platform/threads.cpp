/*
 * Thin wrappers over Linux and glibc calls for affinity, limits, signal masks and malloc tuning,
 * with cautious fallbacks where a query fails.
 */
#include "archiver/platform/threads.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <utility>

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

long open_files_limit() {
  constexpr long MOST = 1000000;
  struct rlimit r {};
  // A failed query and an unlimited setting both give MOST; a soft limit of 1024 is returned as
  // 1024.
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY || r.rlim_cur > MOST) return MOST;
  return static_cast<long>(r.rlim_cur);
}

std::thread start_quiet_thread(std::function<void()> work) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);  // the new thread inherits the mask
  // The destructor restores the caller's mask even when the std::thread constructor throws.
  struct Restore {
    sigset_t* mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
  } restore{&before};
  return std::thread(std::move(work));
}

void keep_freed_memory() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
}
