// The preview screens.
#include "color_installer/screen/preview.h"

#include <cstdio>
#include <string_view>

#include "color_installer/platform/codepage.h"
#include "color_installer/screen/video.h"
#include "color_installer/screen/window.h"

namespace {

// Paints a mock screen part by part on the shared window stack, taking its colours from a table
// indexed by element number. The file window comes first because it closes any windows an earlier
// drawing left; later windows are laid over it and may cover one another. Text goes straight onto
// cells at fixed places, so it must follow the window it lands on.
constexpr uint8_t TITLE_LINE_ATTRIBUTE = 0x03;
constexpr uint8_t CHART_TITLE_ATTRIBUTE = 0x0F;

// Converts before placing, so a box character of three UTF-8 bytes takes one cell and the columns
// stay aligned.
void put(int column, int row, std::string_view utf8, uint8_t attribute) {
  text_put(column, row, cp437_from_utf8(utf8), attribute);
}

void line(std::string_view utf8) { window_line(window_top(), cp437_from_utf8(utf8)); }

// Opens a window with these corners in attribute and writes its title on the top frame row.
void titled_window(uint8_t attribute, int left, int top, int right, int bottom,
                   int title_column, std::string_view title, uint8_t title_attribute) {
  // Must be set before opening, because window_open is given no colour of its own.
  window_stack.window_attribute = attribute;
  window_open(left, top, right, bottom);
  put(title_column, top, title, title_attribute);
}

}  // namespace

void preview_draw(const PreviewColors& colors) {
  preview_file_window(colors);
  preview_command_line(colors);
  preview_hex_window(colors);
  preview_other_window(colors);
  preview_edit_window(colors);
  preview_comm_window(colors);
}

void preview_file_window(const PreviewColors& colors) {
  const uint8_t* e = colors.element;
  window_close_all(e[3]);
  put(0, 0, "KOB Title Line [date] [time]", TITLE_LINE_ATTRIBUTE);
  window_stack.window_attribute = e[3];
  frame_draw(0, 1, 50, 10, static_cast<uint16_t>(e[3] << 8));
  window_open(0, 1, 50, 10);
  window_clear(window_top());
  line("  File  Size  Date  Time");
  put(2, 1, "Drive Status │ Bytes Free │ File Mask │ Vol Name", e[6]);
  put(2, 3, "Normal File Display", e[1]);
  put(2, 4, "High-Lighted File", e[2]);
  put(2, 5, "<DIR> File Display", e[4]);
  put(25, 3, "Tagged File Line ◄", e[5]);
  // The lower frame lies one row past the bottom passed in: bottom 10 puts it on row 11, where
  // this text replaces part of it.
  put(2, 11, "Bytes Used │ DIR: file status info", e[6]);
}

void preview_command_line(const PreviewColors& colors) {
  const uint8_t* e = colors.element;
  // Keeps the row's present attribute, so element 10 colours only the prompt text.
  row_clear(12);
  put(0, 12, "KOB Cmd Prompt >", e[10]);
  put(0, 13, "KOB Error Msgs│", e[11]);
  put(16, 13, "│KOB PromptMsgs", e[12]);
}

void preview_hex_window(const PreviewColors& colors) {
  titled_window(colors.element[6], 0, 6, 50, 8, 1, "Hex Dump Window", colors.element[6]);
  line("xxxx hhhh aaaa");
}

void preview_other_window(const PreviewColors& colors) {
  window_stack.window_attribute = colors.element[9];
  window_open(25, 6, 40, 9);
  window_clear(window_top());
  // Keeps the attributes the window gave these cells, so this title follows element 9 while the
  // other window titles take element 6.
  text_put_keep_attribute(26, 6, "Other Windows");
  put(CHART_COLUMN, 0, " Colors", CHART_TITLE_ATTRIBUTE);
  for (int c = 0; c < 16; ++c) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d = COLOR", c);
    // The colour number alone is the attribute, so the background is black and colour 0 shows
    // black on black.
    text_put(CHART_COLUMN, CHART_FIRST_ROW + c, text, static_cast<uint8_t>(c));
  }
}

void preview_edit_window(const PreviewColors& colors) {
  const uint8_t* e = colors.element;
  titled_window(e[8], 0, 14, 25, 16, 1, "Edit/View Window", e[6]);
  put(1, 15, "Normal Edit/View Line", e[8]);
  put(1, 16, "HILITED Edit/View Line", e[7]);
}

void preview_comm_window(const PreviewColors& colors) {
  titled_window(colors.element[13], 31, 14, 50, 16, 33, "Comm Window", colors.element[6]);
  line("Telecomm Data");
}
