// Draws the cell grid on an ANSI terminal: builds the escape sequences that bring the
// terminal from what it shows to what the video memory holds. Pure: the caller writes the
// text out in one write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "color_installer/platform/bios.h"

enum class Palette { ansi16, vga24 };

struct RenderState {
  bool drawn = false;                 // the terminal shows a complete drawing
  uint8_t shown[SEGMENT_BYTES] = {};  // the cells it shows, as in video memory
  int top = 0;                        // the screen row on the terminal's first row
  int rows = SCREEN_ROWS;             // the screen rows the terminal shows
};

// The SGR sequence for a PC attribute: foreground bits 0-3, background bits 4-7, both as
// 16 colours in PC order; grey gives shades of grey (mode 2).
std::string render_attribute(uint8_t attribute, bool grey, Palette palette);

// Sequences for the cells that differ from what the terminal shows (all of them, after a
// clear, the first time), the cursor hidden meanwhile, then shown at (column, row).
// Autowrap is off within the text, so column 79 never scrolls the terminal, and on again at
// its end: the terminal is never left without it between two writes. A terminal of fewer
// rows than the screen (rows, at least 1) shows the rows that hold the cursor, from the top
// where they can; when that changes, everything is drawn again.
std::string render_update(RenderState* state, const uint8_t* cells, int column, int row,
                          bool grey, Palette palette, int rows = SCREEN_ROWS);

// A cleared terminal with a notice on its first line: the first of the forms (longest
// first) that fits the width, else the last one shortened to it at a blank (a first word
// longer than the width cut to it); the cursor at the start of the second line (of the
// first, on a terminal of one row). The next
// render_update must draw everything.
std::string render_notice(const std::vector<std::string>& forms, int columns);

// Sequences that hand the terminal back: attributes reset, autowrap on, cursor shown on
// the line below the last row that shows anything.
std::string render_leave(const RenderState& state);
