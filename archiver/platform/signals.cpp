// Signal helpers shared by the handlers that clean up before a run ends.
#include "archiver/platform/signals.h"

#include <signal.h>

void ignore_size_limit_signal() {
  struct sigaction now;
  if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
}

void end_by_signal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
}
