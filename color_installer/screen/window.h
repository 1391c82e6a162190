// Framed save-under text windows and the stack of open ones. Opening a window saves the
// cells under its frame, draws a single-line frame and blanks the interior; closing it
// puts the cells and the cursor back. Every function takes a null window (one that could
// not be created) and then does nothing.
#pragma once

#include <cstdint>
#include <string_view>

struct TextWindow {
  int16_t left;          // column of the frame's left edge
  int16_t top;           // row of the frame's top edge
  int16_t width;         // interior columns
  int16_t height;        // interior rows
  int16_t column;        // writing column, 1 = first interior column
  int16_t row;           // next writing row, 1 = first interior row
  int16_t attribute;     // of frame, fill and text
  uint8_t* save;         // (width + 2) × (height + 2) cells under the frame, owned
  int16_t saved_column;  // cursor when the window was opened
  int16_t saved_row;
};

inline constexpr int WINDOW_STACK_SLOTS = 8;

struct WindowStack {
  TextWindow* slots[WINDOW_STACK_SLOTS];
  int top;                   // index of the top slot, -1 when empty
  uint8_t window_attribute;  // what the next window_open gives its window
};

extern WindowStack window_stack;

// Pushes window_create (left, top, right - left, bottom - top, window_attribute): the frame
// reaches column right + 1 and row bottom + 1. A window that cannot be created still takes
// its slot (as null). With all 8 slots taken nothing opens and the result is null.
TextWindow* window_open(int left, int top, int right, int bottom);

// A new window, saved, framed and cleared; null when memory runs out or a size is negative.
TextWindow* window_create(int left, int top, int width, int height, uint8_t attribute);

// The frame of a window with these corners in attribute_high >> 8; nothing is saved.
void frame_draw(int left, int top, int right, int bottom, uint16_t attribute_high);

// Blanks the interior; the writing place goes back to (1, 1).
void window_clear(TextWindow* window);

// Moves interior rows top + from to top + height up by one, blanking the last.
void window_scroll_up(TextWindow* window, int from);

// Writes the text (cut at the interior's right edge) on the next row, scrolling when full.
void window_line(TextWindow* window, std::string_view text);

// Destroys the top window; nothing when the stack is empty.
void window_close_top();

// Puts the saved cells and cursor back and releases the window.
void window_destroy(TextWindow* window);

// Clears the screen and releases every open window without restoring; window_attribute
// becomes frame_attribute (the caller's "Window border" colour).
void window_close_all(uint8_t frame_attribute);

// The top slot's window; null when the stack is empty.
TextWindow* window_top();
