// Code page 437, the character set of the PC's text screen, against the terminal's UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The UTF-8 glyph that shows the screen font's character (codes 0 and 255 show as a blank);
// in ASCII mode its nearest ASCII character instead (frames as + - | =, shades and blocks
// as #, others without a likeness as ?).
const char* cp437_glyph(uint8_t code);

// Turns ASCII mode on or off, for terminals whose character set is not UTF-8.
void cp437_ascii_glyphs(bool on);

// The code page 437 form of a UTF-8 text: code points below 80h stay as they are, others
// become their screen-font code, or "?" when the screen font has no such character
// (malformed bytes too).
std::string cp437_from_utf8(std::string_view utf8);

// The capital of a letter a to z; any other character as it is.
int upcase_letter(int c);
