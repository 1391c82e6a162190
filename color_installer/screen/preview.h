// The mock-up of the shell's screen, each labelled area in the attribute that the
// in-memory colour matrix holds for its element, and a chart of the 16 colours.
#pragma once

// Clears the screen and the window stack, then draws the six parts in order, leaving five
// windows open (file, hex dump, other windows, edit/view, communications).
void preview_draw();

void preview_file_window();
void preview_command_line();
void preview_hex_window();
void preview_other_window();
void preview_edit_window();
void preview_comm_window();

// The chart's place: its title " Colors" at (CHART_COLUMN, 0), colour c at row c + 1.
inline constexpr int CHART_COLUMN = 60;
inline constexpr int CHART_FIRST_ROW = 1;
