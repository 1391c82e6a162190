// ANSI rendering of the text screen.
#include "color_installer/platform/render.h"

#include "color_installer/platform/codepage.h"

namespace {

struct Rgb {
  int r, g, b;
};

// The VGA text palette in PC order.
constexpr Rgb VGA[16] = {
    {0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};

// ANSI colour index (black, red, green, yellow, blue, magenta, cyan, white) of PC colours 0-7.
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The weights add up to 1000, so white stays 255, and the division truncates: yellow (255, 255,
// 85) gives 235620 / 1000 = 235.
int luminance(int colour) {
  const Rgb& c = VGA[colour];
  return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

// The PC colour among black, dark grey, light grey and white nearest to a grey level.
int nearest_grey(int level) {
  // The limits lie halfway between the grey levels 0, 85, 170 and 255 of colours 0, 8, 7 and 15.
  if (level < 43) return 0;
  if (level < 128) return 8;
  if (level < 213) return 7;
  return 15;
}

// Appends bare SGR parameters; the caller supplies the opening escape, the separator and the final
// m. The colour indexes VGA unchecked, so it must be 0-15.
void append_colour(std::string* out, int colour, bool background, bool grey, Palette palette) {
  if (palette == Palette::vga24) {
    Rgb c = VGA[colour];
    if (grey) c.r = c.g = c.b = luminance(colour);
    *out += background ? "48;2;" : "38;2;";
    *out += std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
    return;
  }
  // Grey replaces the colour before the base is chosen, as it can change the brightness: blue (1)
  // has luminance 19 and becomes black, 40 as a background.
  if (grey) colour = nearest_grey(luminance(colour));
  int base = (colour >= 8 ? 90 : 30) + (background ? 10 : 0);
  *out += std::to_string(base + PC_TO_ANSI[colour & 7]);
}

void append_position(std::string* out, int column, int row) {
  *out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

bool cell_blank(const uint8_t* cell) {
  bool blank_char = cell[0] == ' ' || cell[0] == 0 || cell[0] == 255;
  return blank_char && (cell[1] & 0xF0) == 0;
}

}  // namespace

std::string render_attribute(uint8_t attribute, bool grey, Palette palette) {
  std::string out = "\x1b[";
  append_colour(&out, attribute & 0x0F, false, grey, palette);
  out += ";";
  // Bit 7 counts as a bright background, not as blinking: 0xF8 gives 107.
  append_colour(&out, attribute >> 4, true, grey, palette);
  out += "m";
  return out;
}

std::string render_update(RenderState* state, const uint8_t* cells, int column, int row,
                          bool grey, Palette palette, int rows) {
  if (rows < 1 || rows > SCREEN_ROWS) rows = SCREEN_ROWS;
  // The lowest window that still holds the cursor's row, then clamped to the screen: with 24 rows,
  // row 23 gives top 0 and row 24 gives top 1.
  int top = row - (rows - 1);
  if (top < 0) top = 0;
  if (top > SCREEN_ROWS - rows) top = SCREEN_ROWS - rows;
  // Each screen row now belongs on another terminal row, or the height differs, so comparing with
  // shown would skip cells that must move.
  if (top != state->top || rows != state->rows) state->drawn = false;
  state->top = top;
  state->rows = rows;
  std::string out = "\x1b[?25l\x1b[?7l";
  if (!state->drawn) out += "\x1b[0m\x1b[H\x1b[2J";
  int at_column = -1, at_row = -1;  // where the terminal's cursor is, -1 when unknown
  // No attribute byte equals -1, so the first cell sent always sets its colours.
  int last_attribute = -1;
  for (int y = top; y < top + rows; ++y) {
    for (int x = 0; x < SCREEN_COLUMNS; ++x) {
      int offset = (x + y * SCREEN_COLUMNS) * 2;
      const uint8_t* cell = cells + offset;
      uint8_t* seen = state->shown + offset;
      if (state->drawn && seen[0] == cell[0] && seen[1] == cell[1]) continue;
      if (x != at_column || y != at_row) append_position(&out, x, y - top);
      if (cell[1] != last_attribute) {
        out += render_attribute(cell[1], grey, palette);
        last_attribute = cell[1];
      }
      out += cp437_glyph(cell[0]);
      seen[0] = cell[0];
      seen[1] = cell[1];
      // With autowrap off the cursor does not go on to the next row after the last column, so the
      // next cell sent needs a position of its own.
      at_column = x + 1 < SCREEN_COLUMNS ? x + 1 : -1;
      at_row = y;
    }
  }
  state->drawn = true;
  if (column < 0) column = 0;
  if (column >= SCREEN_COLUMNS) column = SCREEN_COLUMNS - 1;
  if (row < top) row = top;
  if (row >= top + rows) row = top + rows - 1;
  append_position(&out, column, row - top);
  out += "\x1b[?7h\x1b[?25h";
  return out;
}

std::string render_notice(const std::vector<std::string>& forms, int columns) {
  size_t room = columns > 0 ? static_cast<size_t>(columns) : 0;
  std::string shown = forms.empty() ? std::string() : forms.back();
  for (const std::string& form : forms) {
    if (form.size() <= room) {
      shown = form;
      break;
    }
  }
  if (shown.size() > room) {
    // The search includes index room itself, since a blank there leaves exactly room bytes: "80 x
    // 24" at width 6 is cut at index 4 to "80 x".
    size_t blank = shown.rfind(' ', room);  // the text before it fits
    while (blank != std::string::npos && blank > 0 && shown[blank - 1] == ' ') --blank;
    shown.resize(blank != std::string::npos && blank > 0 ? blank : room);
  }
  // The cursor is moved to the second line, not taken there by a line end: a terminal of
  // one row would scroll the notice away.
  return "\x1b[0m\x1b[H\x1b[2J" + shown + "\x1b[2H";
}

std::string render_leave(const RenderState& state) {
  std::string out = "\x1b[0m\x1b[?7h";
  if (state.drawn) {
    // One above the window, so that an entirely blank one puts the cursor on its first row.
    int last = state.top - 1;
    for (int y = state.top; y < state.top + state.rows; ++y)
      for (int x = 0; x < SCREEN_COLUMNS; ++x)
        if (!cell_blank(state.shown + (x + y * SCREEN_COLUMNS) * 2)) last = y;
    if (last + 1 < state.top + state.rows) {
      append_position(&out, 0, last + 1 - state.top);
    } else {
      // No row is free below, so the line feed on the bottom row scrolls the terminal up by one.
      append_position(&out, 0, state.rows - 1);
      out += "\r\n";
    }
  }
  out += "\x1b[?25h";
  return out;
}
