// Shared by the installer's fuzz harnesses and their replay test: a broken invariant aborts.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kobcolor_fuzz {

inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "harness invariant broken: %s\n", what);
  std::abort();
}

}  // namespace kobcolor_fuzz
