// The two ways a run ends early. The fuzz build replaces this file with one
// whose stops throw, so that one process can run input after input.
#include <cstdio>
#include <cstdlib>

#include "archiver/common/fatal.h"

void fatal_abort(const char* first, const char* second) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nABORT: %s %s", first, second);
  std::fflush(stderr);
  std::_Exit(1);
}

void end_program(int status) { std::exit(status); }
