// Test helpers over the in-memory screen: a clean start and a recognisable background.
#pragma once

#include <cstdint>
#include <vector>

#include "color_installer/screen/video.h"
#include "color_installer/screen/window.h"

namespace screen_test {

// Empty window stack, mode 3, blank screen, cursor home, the next window in 07h.
inline void fresh_screen() {
  bios_set_mode(3);
  window_close_all(0x07);
}

// A distinct cell in every place, so that any misplaced write or restore shows.
inline void fill_pattern() {
  for (int y = 0; y < SCREEN_ROWS; ++y)
    for (int x = 0; x < SCREEN_COLUMNS; ++x)
      cell_put(x, y, static_cast<uint16_t>(((x + 3 * y) & 0x7F) << 8 | ((x * 7 + y * 13) & 0xFF)));
}

inline std::vector<uint16_t> snapshot() {
  std::vector<uint16_t> cells;
  for (int y = 0; y < SCREEN_ROWS; ++y)
    for (int x = 0; x < SCREEN_COLUMNS; ++x) cells.push_back(cell_get(x, y));
  return cells;
}

inline uint8_t attribute_at(int x, int y) { return static_cast<uint8_t>(cell_get(x, y) >> 8); }
inline uint8_t char_at(int x, int y) { return static_cast<uint8_t>(cell_get(x, y) & 0xFF); }

// The characters of row y from column x, count of them.
inline std::string text_at(int x, int y, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(char_at(x + i, y)));
  return s;
}

}  // namespace screen_test
