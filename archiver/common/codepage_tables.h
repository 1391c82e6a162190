// The tables of the DOS code pages the archiver knows.
#pragma once

// A letter and a combining mark that one byte of a code page holds as one character.
struct Composition {
  char32_t base;
  char32_t mark;
  unsigned char byte;
};

extern const char32_t CODE_PAGE_437[128];
extern const char32_t CODE_PAGE_850[128];
extern const char32_t CODE_PAGE_866[128];
extern const Composition COMPOSED_437[];
extern const Composition COMPOSED_850[];
extern const Composition COMPOSED_866[];
extern const int COMPOSED_437_COUNT;
extern const int COMPOSED_850_COUNT;
extern const int COMPOSED_866_COUNT;
