// The in-process video memory and video BIOS.
#include "color_installer/platform/bios.h"

#include <cstring>

namespace {

// Keeps the text screen as two byte arrays, with a mode and a cursor that the services share. The
// mode selects the array, cell_at turns a column and row into an address in it, and teletype
// output is built on the single-character write and the scroll. Setting a mode blanks only the
// array it selects; the other keeps its content.
uint8_t mono_memory[SEGMENT_BYTES];
uint8_t color_memory[SEGMENT_BYTES];
uint8_t current_mode = 3;
int cursor_column = 0;
int cursor_row = 0;

bool on_screen(int column, int row) {
  return column >= 0 && column < SCREEN_COLUMNS && row >= 0 && row < SCREEN_ROWS;
}

uint8_t* cell_at(int column, int row) {
  // Two bytes a cell, row by row: column 5 of row 2 is cell 165, at byte 330. Nothing is checked
  // here, so callers test on_screen or clip first.
  return video_memory(bios_segment()) + (column + row * SCREEN_COLUMNS) * 2;
}

void blank_cells(uint8_t* cells, int count, uint8_t attribute) {
  for (int i = 0; i < count; ++i) {
    cells[2 * i] = ' ';
    cells[2 * i + 1] = attribute;
  }
}

}  // namespace

uint8_t* video_memory(uint16_t segment) {
  return segment == SEGMENT_MONO ? mono_memory : color_memory;
}

uint16_t bios_segment() { return current_mode == 7 ? SEGMENT_MONO : SEGMENT_COLOR; }

void bios_set_mode(uint8_t mode) {
  // Stored first, because bios_segment reads it to choose the array blanked next.
  current_mode = mode;
  blank_cells(video_memory(bios_segment()), SCREEN_COLUMNS * SCREEN_ROWS, BLANK_ATTRIBUTE);
  cursor_column = 0;
  cursor_row = 0;
}

uint8_t bios_get_mode() { return current_mode; }

void bios_set_cursor(int column, int row) {
  cursor_column = column;
  cursor_row = row;
}

void bios_get_cursor(int* column, int* row) {
  *column = cursor_column;
  *row = cursor_row;
}

void bios_scroll_up(int lines, uint8_t attribute, int left, int top, int right, int bottom) {
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right >= SCREEN_COLUMNS) right = SCREEN_COLUMNS - 1;
  if (bottom >= SCREEN_ROWS) bottom = SCREEN_ROWS - 1;
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  int width = right - left + 1;
  // With lines equal to height the copying loop below runs zero times and the whole rectangle is
  // blanked.
  if (lines <= 0 || lines > height) lines = height;
  // Goes from the top down, so each row is read before a later copy overwrites it.
  for (int row = top; row + lines <= bottom; ++row)
    std::memmove(cell_at(left, row), cell_at(left, row + lines), static_cast<size_t>(width) * 2);
  for (int row = bottom - lines + 1; row <= bottom; ++row)
    blank_cells(cell_at(left, row), width, attribute);
}

uint16_t bios_read_at_cursor() {
  if (!on_screen(cursor_column, cursor_row)) return 0;
  const uint8_t* cell = cell_at(cursor_column, cursor_row);
  return static_cast<uint16_t>(cell[1] << 8 | cell[0]);
}

void bios_write_at_cursor(uint8_t character) {
  if (on_screen(cursor_column, cursor_row)) cell_at(cursor_column, cursor_row)[0] = character;
}

void bios_teletype(uint8_t character) {
  if (!on_screen(cursor_column, cursor_row)) {
    cursor_column = 0;
    cursor_row = SCREEN_ROWS - 1;
  }
  switch (character) {
    case '\r': cursor_column = 0; return;
    case '\a': return;
    case '\b':
      if (cursor_column > 0) --cursor_column;
      return;
    // Leaves the column alone; console_write sends '\r' ahead of it.
    case '\n': break;
    default:
      bios_write_at_cursor(character);
      if (++cursor_column < SCREEN_COLUMNS) return;
      cursor_column = 0;
      break;
  }
  if (++cursor_row == SCREEN_ROWS) {
    cursor_row = SCREEN_ROWS - 1;
    bios_scroll_up(1, BLANK_ATTRIBUTE, 0, 0, SCREEN_COLUMNS - 1, SCREEN_ROWS - 1);
  }
}
