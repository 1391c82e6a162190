// Fuzz target: the theme format. Any block (the input's first 28 bytes as its words) shown
// as a theme reads back into the identical block; and over any text (the whole input), a
// bad line is named by a line that exists, and a theme that is taken, applied and shown
// again reads back into the same block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/kobcolor_harness.h"
#include "color_installer/installer/matrix.h"
#include "color_installer/installer/theme.h"

namespace {

using kobcolor_fuzz::check;

// The block shown and read back into a block of other words gives the block.
void round_trip(const ColorMatrix block) {
  color_matrix = block;
  const std::string shown = theme_show("FUZZ.EXE", 0);
  std::vector<ThemeChange> changes;
  ThemeError error{};
  check(theme_parse(shown, &changes, &error), "the shown theme is not taken");
  color_matrix = ColorMatrix{{0x78, 0x56, 0x34, 0x12, 0xAA, 0x55}};
  theme_apply(changes);
  check(std::memcmp(color_matrix.bytes, block.bytes, MATRIX_BYTES) == 0, "the shown theme gives another block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ColorMatrix block{{0x78, 0x56, 0x34, 0x12}};
  std::memcpy(block.bytes + 4, data, size < MATRIX_BYTES - 4 ? size : MATRIX_BYTES - 4);
  round_trip(block);

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ThemeChange> changes;
  ThemeError error{};
  if (!theme_parse(text, &changes, &error)) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    check(error.line >= 1 && static_cast<size_t>(error.line) <= lines, "a bad line that does not exist");
    check(!error.message.empty(), "a bad line without a message");
    return 0;
  }
  for (const ThemeChange& c : changes)
    check(c.element >= THEME_STACK_USE && c.element <= ELEMENT_COUNT, "an element out of range");
  color_matrix = ColorMatrix{{0x78, 0x56, 0x34, 0x12}};
  theme_apply(changes);
  round_trip(color_matrix);
  return 0;
}
