// Themes: the colour matrix as text, one line per element and one for the stack-use word,
// for --show, --load and --set. A line reads
//     N = FG,BG [word HHHH]        element N (1-13), colours 0-15, the whole word in hex
//     stack-use = on|off [word HHHH]
// with blanks anywhere between the parts, and "#" beginning a comment. Without a word the
// element gets FG + 16 x BG (the stack-use word 1 or 0); a word must hold those colours in
// its low byte (and be other than 0 exactly when on), and is stored whole, so a word that
// the menus cannot make is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "color_installer/installer/matrix.h"

inline constexpr int THEME_STACK_USE = 0;  // the element number of the stack-use line

struct ThemeChange {
  int element;  // 1 to 13, or THEME_STACK_USE
  uint16_t word;
};

struct ThemeError {
  int line;  // 1-based
  std::string message;
};

// One line; false with *message set when it is neither blank nor a valid line. A blank or
// comment line gives true and leaves *change->element at -1.
bool theme_parse_line(const std::string& line, ThemeChange* change, std::string* message);

// A whole theme; false with *error set at the first bad line (an element, or the stack-use
// word, given twice is a bad line too). The changes come in the order of the lines.
bool theme_parse(const std::string& text, std::vector<ThemeChange>* changes, ThemeError* error);

// Applies the changes to the in-memory copy.
void theme_apply(const std::vector<ThemeChange>& changes);

// The copy as a theme: a heading comment naming the file and the block's place, then
// the thirteen element lines with their menu names and colour names, and the stack-use line.
std::string theme_show(const std::string& file, int32_t position);

// The name of colour 0 to 15 ("black" ... "white").
const char* colour_name(int colour);
