// The window stack.
#include "color_installer/screen/window.h"

#include <new>

#include "color_installer/screen/video.h"

// Keeps text windows that remember what they cover: creating one copies the cells and cursor into
// a buffer it owns, then draws the frame and blanks the interior, and destroying it writes them
// back. The stack tracks the windows made by window_open; one made directly by window_create is
// left to its caller to destroy. Each buffer holds the screen as it was at opening, so overlapping
// windows must be closed in reverse order, or an older picture overwrites a newer one.
WindowStack window_stack = {{}, -1, 0};

namespace {

constexpr uint8_t TOP_LEFT = 218, HORIZONTAL = 196, TOP_RIGHT = 191;
constexpr uint8_t VERTICAL = 179, BOTTOM_LEFT = 192, BOTTOM_RIGHT = 217;

void draw_frame(int left, int top, int width, int height, uint16_t high) {
  // Width and height count the interior only: left 0 and width 78 put the right edge in column 79.
  int right = left + width + 1, bottom = top + height + 1;
  cell_put(left, top, high + TOP_LEFT);
  cells_fill(left + 1, top, width, high + HORIZONTAL);
  cell_put(right, top, high + TOP_RIGHT);
  for (int r = top + 1; r <= top + height; ++r) {
    cell_put(left, r, high + VERTICAL);
    cell_put(right, r, high + VERTICAL);
  }
  cell_put(left, bottom, high + BOTTOM_LEFT);
  cells_fill(left + 1, bottom, width, high + HORIZONTAL);
  cell_put(right, bottom, high + BOTTOM_RIGHT);
}

// Frees memory without touching the screen, so window_close_all can use it after a reset and
// window_destroy after restoring.
void release(TextWindow* window) {
  if (!window) return;
  delete[] window->save;
  delete window;
}

}  // namespace

TextWindow* window_open(int left, int top, int right, int bottom) {
  if (window_stack.top + 1 >= WINDOW_STACK_SLOTS) return nullptr;
  // The slot is taken before creation is known to succeed, so a failed window still pairs with its
  // own window_close_top and the caller's closes stay in step.
  ++window_stack.top;
  TextWindow* window =
      window_create(left, top, right - left, bottom - top, window_stack.window_attribute);
  window_stack.slots[window_stack.top] = window;
  return window;
}

TextWindow* window_create(int left, int top, int width, int height, uint8_t attribute) {
  if (width < 0 || height < 0) return nullptr;
  TextWindow* window = new (std::nothrow) TextWindow{};
  if (!window) return nullptr;
  // The frame is saved too: a 15 x 3 interior needs 17 * 5 = 85 cells, or 170 bytes.
  size_t cells = static_cast<size_t>(width + 2) * static_cast<size_t>(height + 2);
  window->save = new (std::nothrow) uint8_t[cells * 2]();
  if (!window->save) {
    delete window;
    return nullptr;
  }
  window->left = static_cast<int16_t>(left);
  window->top = static_cast<int16_t>(top);
  window->width = static_cast<int16_t>(width);
  window->height = static_cast<int16_t>(height);
  window->attribute = attribute;
  window->column = 1;
  window->row = 1;
  int column, row;
  cursor_get(&column, &row);
  window->saved_column = static_cast<int16_t>(column);
  window->saved_row = static_cast<int16_t>(row);
  // The copy has to be complete before draw_frame runs, or the window would save its own frame.
  uint8_t* next = window->save;
  for (int r = top; r <= top + height + 1; ++r) {
    for (int c = left; c <= left + width + 1; ++c) {
      // A cell off the screen is saved as 0 and dropped again on restoring, so the buffer keeps
      // its full size and order.
      uint16_t cell = cell_get(c, r);
      *next++ = static_cast<uint8_t>(cell & 0xFF);
      *next++ = static_cast<uint8_t>(cell >> 8);
    }
  }
  draw_frame(left, top, width, height, static_cast<uint16_t>(attribute << 8));
  window_clear(window);
  return window;
}

void frame_draw(int left, int top, int right, int bottom, uint16_t attribute_high) {
  draw_frame(left, top, right - left, bottom - top, attribute_high & 0xFF00);
}

void window_clear(TextWindow* window) {
  if (!window) return;
  area_scroll_up(window->left + 1, window->top + 1, window->left + window->width,
                 window->top + window->height, 0, static_cast<uint8_t>(window->attribute));
  window->column = 1;
  window->row = 1;
}

void window_scroll_up(TextWindow* window, int from) {
  if (!window) return;
  area_scroll_up(window->left + 1, window->top + from, window->left + window->width,
                 window->top + window->height, 1, static_cast<uint8_t>(window->attribute));
}

void window_line(TextWindow* window, std::string_view text) {
  if (!window) return;
  // Scrolling waits until a line needs the room, so row may rest at height + 1. At height 2 the
  // third line finds row 3, scrolls, and is written on row 2.
  if (window->row > window->height) {
    window_scroll_up(window, 1);
    --window->row;
  }
  int x = window->left + window->column;
  uint16_t high = static_cast<uint16_t>(window->attribute << 8);
  for (char c : text) {
    if (c == '\0' || x >= window->left + window->width + 1) break;
    // Without the unsigned cast, a character from 128 up could be negative and borrow from the
    // attribute byte.
    cell_put(x++, window->top + window->row, high + static_cast<uint8_t>(c));
  }
  ++window->row;
}

void window_close_top() {
  if (window_stack.top < 0) return;
  window_destroy(window_stack.slots[window_stack.top]);
  window_stack.slots[window_stack.top] = nullptr;
  --window_stack.top;
}

void window_destroy(TextWindow* window) {
  if (!window) return;
  const uint8_t* next = window->save;
  for (int r = window->top; r <= window->top + window->height + 1; ++r) {
    for (int c = window->left; c <= window->left + window->width + 1; ++c) {
      cell_put(c, r, static_cast<uint16_t>(next[1] << 8 | next[0]));
      next += 2;
    }
  }
  cursor_set(window->saved_column, window->saved_row);
  release(window);
}

void window_close_all(uint8_t frame_attribute) {
  screen_reset();
  for (int i = window_stack.top; i >= 0; --i) {
    // A slot may hold null from a failed window_open; release passes over it.
    release(window_stack.slots[i]);
    window_stack.slots[i] = nullptr;
  }
  window_stack.top = -1;
  window_stack.window_attribute = frame_attribute;
}

TextWindow* window_top() {
  return window_stack.top >= 0 ? window_stack.slots[window_stack.top] : nullptr;
}
