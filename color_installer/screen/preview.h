// The mock-up of the shell's screen, each labelled area in the attribute given for its
// element, and a chart of the 16 colours.
#pragma once

#include <cstdint>

// The screen attribute of each element, by ElementNumber (1 to 13; entry 0 unused).
struct PreviewColors {
  uint8_t element[14];
};

// Clears the screen and the window stack, then draws the six parts in order, leaving five
// windows open (file, hex dump, other windows, edit/view, communications).
void preview_draw(const PreviewColors& colors);

void preview_file_window(const PreviewColors& colors);
void preview_command_line(const PreviewColors& colors);
void preview_hex_window(const PreviewColors& colors);
void preview_other_window(const PreviewColors& colors);
void preview_edit_window(const PreviewColors& colors);
void preview_comm_window(const PreviewColors& colors);

// The chart's place: its title " Colors" at (CHART_COLUMN, 0), colour c at row c + 1.
inline constexpr int CHART_COLUMN = 60;
inline constexpr int CHART_FIRST_ROW = 1;
