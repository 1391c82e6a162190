// Names as they are printed: control bytes (below 20h, and 7Fh) show as '?',
// so that no name from an archive, a command line or a folder can drive the
// terminal. The names stored and used stay as they are.
#pragma once

#include <cstddef>

constexpr size_t SHOWN_NAME_SIZE = 256;  // the longest name printed is 99 bytes

struct ShownName {
  char text[SHOWN_NAME_SIZE];
};

// The printable form of name: at most max_len bytes of it (and never more than
// SHOWN_NAME_SIZE - 1), each control byte replaced by '?'. Meant to be used
// in the printing call itself: printf("%s", shown(name).text).
ShownName shown(const char* name, size_t max_len = SHOWN_NAME_SIZE - 1);
