/*
 * Checks the thread helpers against what the kernel reports: one test narrows the affinity mask
 * and puts it back, the other reads signal masks inside and outside a started thread.
 */
#include "archiver/platform/threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

TEST(Threads, CoresAreTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int all = usable_cores();
  EXPECT_EQ(all, CPU_COUNT(&saved));
  cpu_set_t one;
  CPU_ZERO(&one);
  // Picks the CPU from the saved mask, because the kernel refuses a mask holding no permitted CPU.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cores(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(Threads, AQuietThreadBlocksSignalsAndTheCallerKeepsItsMask) {
  sigset_t before;
  // With a null new set the call changes nothing and only reads the mask.
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  bool int_blocked = false;
  bool term_blocked = false;
  std::thread t = start_quiet_thread([&] {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    int_blocked = sigismember(&now, SIGINT) == 1;
    term_blocked = sigismember(&now, SIGTERM) == 1;
  });
  t.join();
  EXPECT_TRUE(int_blocked);
  EXPECT_TRUE(term_blocked);
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
  EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
}
