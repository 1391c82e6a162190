// Names as they are printed: control bytes (below 20h, and 7Fh) show as '?',
// so that no name from an archive, a command line or a folder can drive the
// terminal. Entry names show their code page characters as UTF-8; where the
// terminal takes no UTF-8 (ascii_output), every character outside ASCII
// shows as '?'. The names stored and used stay as they are.
#pragma once

#include <cstddef>

constexpr size_t SHOWN_NAME_SIZE = 256;  // the longest name printed is 99 bytes

struct ShownName {
  char text[SHOWN_NAME_SIZE];
};

// True when what is printed must be ASCII (a locale that is not UTF-8).
extern bool ascii_output;

// The printable form of a host text (UTF-8): at most max_len bytes of it (and
// never more than fits SHOWN_NAME_SIZE - 1), each control byte and each byte
// that is no UTF-8 replaced by '?', and in ASCII output each other character
// too. Meant to be used in the printing call itself:
// printf("%s", shown(name).text).
ShownName shown(const char* name, size_t max_len = SHOWN_NAME_SIZE - 1);

// The printable form of a DOS entry name (at most max_len of its bytes): its
// code page characters as UTF-8 (or '?' in ASCII output), control bytes '?'.
// Each byte is one character on the screen.
ShownName shown_entry(const char* name, size_t max_len = SHOWN_NAME_SIZE - 1);
