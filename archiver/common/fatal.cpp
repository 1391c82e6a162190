// The archiver's one fatal stop.
#include "archiver/common/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "archiver/platform/update_guard.h"

void fatal_abort(const char* first, const char* second) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nABORT: %s %s", first, second);
  std::fflush(stderr);
  guard_undo();  // an update in progress: the previous archive back under its own name
  std::_Exit(1);
}
