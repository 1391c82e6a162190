// The archiver run in the background, for tests that act on it while it
// runs: read its output up to a text, stop it, signal it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cli_runner.h"

namespace cli {

// The archiver started in dir (as uid, unless -1), standard input empty,
// standard output on a pipe that wait_for reads, standard error discarded.
struct Background {
  pid_t pid = -1;
  int out = -1;
  std::string seen;

  // idle: the run gets the processor only when nothing else wants it
  // (SCHED_IDLE), so a caller that shares its one processor with it (see
  // SameProcessor) stops it at once after it printed what the caller awaits.
  Background(const ScratchDir& dir, const std::vector<std::string>& args, int uid = -1,
             bool idle = false) {
    int p[2];
    if (::pipe(p) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
      if (idle) {
        struct sched_param none = {};
        ::sched_setscheduler(0, SCHED_IDLE, &none);
      }
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(p[1], 1);
      ::dup2(null, 2);
      ::close(p[0]);
      if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0)) {
        ::_exit(125);
      }
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(KOBWEX_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KOBWEX_PATH, argv.data());
      ::_exit(127);
    }
    ::close(p[1]);
    out = p[0];
  }
  bool wait_for(const std::string& text) {
    char buf[4096];
    while (seen.find(text) == std::string::npos) {
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // The exit status, or 128 + the signal that ended it.
  int finish() {
    wait_for(std::string(1, '\0'));  // never printed: reads to the end
    ::close(out);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  int kill_and_finish(int sig) {
    ::kill(pid, sig);
    return finish();
  }
};

// Keeps the calling thread (and the processes it starts) on the processor it
// runs on, until destroyed.
struct SameProcessor {
  cpu_set_t saved;
  SameProcessor() {
    ::sched_getaffinity(0, sizeof saved, &saved);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ::sched_setaffinity(0, sizeof one, &one);
  }
  ~SameProcessor() { ::sched_setaffinity(0, sizeof saved, &saved); }
};

}  // namespace cli
