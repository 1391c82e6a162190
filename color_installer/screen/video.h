// Cell-level access to the 80 x 25 text screen: mode, cursor, cells, texts, scrolling.
// A cell value is attribute × 256 + character (code page 437). Cells off the screen are
// never written and read as 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "color_installer/platform/bios.h"

// The segment that cell_get and cell_put address; B800h until screen_reset chooses it.
extern uint16_t video_segment;

// Sets the current mode again after choosing the segment for it (B000h for mode 7, else
// B800h): the screen is blank and the cursor home.
void screen_reset();
void screen_set_mode(uint8_t mode);

void cursor_get(int* column, int* row);
void cursor_set(int column, int row);

uint16_t cell_get(int column, int row);
void cell_put(int column, int row, uint16_t cell);

// Writes the text (up to its end or a zero byte) from the column rightwards, dropping what
// would fall on column 80 or beyond. The cursor does not move.
void text_put(int column, int row, std::string_view text, uint8_t attribute);

// The same cell into count cells from the column rightwards; nothing for count <= 0.
void cells_fill(int column, int row, int count, uint16_t cell);

// Moves the inclusive rectangle's content up by lines rows, blanking the rows freed in the
// attribute; lines = 0 blanks the whole rectangle.
void area_scroll_up(int left, int top, int right, int bottom, int lines, uint8_t attribute);

// Writes the characters at the cursor, each cell keeping its attribute; the cursor is left
// on the last character written.
void text_put_keep_attribute(int column, int row, std::string_view text);

// Blanks the row in the attribute its first cell had; the cursor goes to (0, row).
void row_clear(int row);
