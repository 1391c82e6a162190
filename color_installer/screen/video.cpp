// Video access over the video memory and the BIOS services.
#include "color_installer/screen/video.h"

// Reads and writes screen cells as pairs of bytes in the segment that screen_reset picks from the
// current mode, and passes cursor, mode and scroll requests to the BIOS layer. Direct cell access
// is bounds-checked in one place: reads off the screen give 0 and writes there are dropped, which
// the fill and text functions rely on.
uint16_t video_segment = SEGMENT_COLOR;

namespace {

bool on_screen(int column, int row) {
  return column >= 0 && column < SCREEN_COLUMNS && row >= 0 && row < SCREEN_ROWS;
}

}  // namespace

void screen_reset() {
  uint8_t mode = bios_get_mode();
  video_segment = mode == 7 ? SEGMENT_MONO : SEGMENT_COLOR;
  bios_set_mode(mode);
}

void screen_set_mode(uint8_t mode) { bios_set_mode(mode); }

void cursor_get(int* column, int* row) { bios_get_cursor(column, row); }

void cursor_set(int column, int row) { bios_set_cursor(column, row); }

uint16_t cell_get(int column, int row) {
  if (!on_screen(column, row)) return 0;
  const uint8_t* cell = video_memory(video_segment) + (column + row * SCREEN_COLUMNS) * 2;
  // The character is the low byte and the attribute the high one: bytes 41h, 1Fh give 1F41h.
  return static_cast<uint16_t>(cell[1] << 8 | cell[0]);
}

void cell_put(int column, int row, uint16_t value) {
  if (!on_screen(column, row)) return;
  uint8_t* cell = video_memory(video_segment) + (column + row * SCREEN_COLUMNS) * 2;
  cell[0] = static_cast<uint8_t>(value & 0xFF);
  cell[1] = static_cast<uint8_t>(value >> 8);
}

void text_put(int column, int row, std::string_view text, uint8_t attribute) {
  for (char c : text) {
    // Text is cut at the right edge, not wrapped. A negative column still advances, so "ABCD" from
    // column -2 shows "CD" at columns 0 and 1.
    if (c == '\0' || column >= SCREEN_COLUMNS) break;
    cell_put(column++, row, static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(c)));
  }
}

void cells_fill(int column, int row, int count, uint16_t cell) {
  for (int i = 0; i < count; ++i) cell_put(column + i, row, cell);
}

void area_scroll_up(int left, int top, int right, int bottom, int lines, uint8_t attribute) {
  bios_scroll_up(lines, attribute, left, top, right, bottom);
}

void text_put_keep_attribute(int column, int row, std::string_view text) {
  for (char c : text) {
    if (c == '\0' || column >= SCREEN_COLUMNS) break;
    // The BIOS write acts at the cursor, so the cursor moves first and ends on the last character
    // written.
    cursor_set(column++, row);
    bios_write_at_cursor(static_cast<uint8_t>(c));
  }
}

void row_clear(int row) {
  cursor_set(0, row);
  // The attribute at column 0 is used for the whole row; 07h fills it with 0720h.
  uint8_t attribute = static_cast<uint8_t>(bios_read_at_cursor() >> 8);
  cells_fill(0, row, SCREEN_COLUMNS, static_cast<uint16_t>(attribute << 8 | ' '));
  cursor_set(0, row);
}
