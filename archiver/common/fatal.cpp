// The archiver's one fatal stop.
#include "archiver/common/fatal.h"

#include <cstdio>
#include <cstdlib>

void fatal_abort(const char* first, const char* second) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nABORT: %s %s", first, second);
  std::fflush(stderr);
  std::_Exit(1);
}
