// The preview: every text at its place, and each element recolouring exactly its areas.
#include "color_installer/screen/preview.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "color_installer/platform/codepage.h"
#include "color_installer/screen/screen_fixture.h"

using namespace screen_test;

namespace {

using Cells = std::set<std::pair<int, int>>;

// Checks the preview by cell coordinates. Small set operations build the region each element
// should colour, with titles, labels and overlapping windows added or taken away; one test changes
// a single element at a time and compares the cells that differ from an all-07h drawing with that
// region. The other two check characters at fixed places and the attributes that no element
// controls. The constants are built from top to bottom, so the table can use the regions above it.
Cells rect(int l, int t, int r, int b) {
  Cells c;
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= r; ++x) c.insert({x, y});
  return c;
}

// Measures the converted text, where each character is one byte and one cell: "Normal File
// Display" at column 2 has 19 cells and ends at column 20.
Cells text(int x, int y, const char* utf8) {
  return rect(x, y, x + static_cast<int>(cp437_from_utf8(utf8).size()) - 1, y);
}

Cells operator+(Cells a, const Cells& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Erasing a cell that is not in the set does nothing, so regions that overlap only partly can be
// subtracted.
Cells operator-(Cells a, const Cells& b) {
  for (const auto& c : b) a.erase(c);
  return a;
}

// Regions include the frame, which reaches one past the right and bottom corners given to
// window_open: 0, 1, 50, 10 fills columns 0 to 51 and rows 1 to 11.
const Cells FILE_WINDOW = rect(0, 1, 51, 11);
const Cells HEX_WINDOW = rect(0, 6, 51, 9);
const Cells OTHER_WINDOW = rect(25, 6, 41, 10);
const Cells EDIT_WINDOW = rect(0, 14, 26, 17);
const Cells COMM_WINDOW = rect(31, 14, 51, 17);
const Cells DRIVE_TITLE = text(2, 1, "Drive Status │ Bytes Free │ File Mask │ Vol Name");
const Cells BYTES_TITLE = text(2, 11, "Bytes Used │ DIR: file status info");
const Cells EDIT_TITLE = text(1, 14, "Edit/View Window");
const Cells COMM_TITLE = text(33, 14, "Comm Window");
const Cells FILE_LABELS = text(2, 3, "Normal File Display") + text(2, 4, "High-Lighted File") +
                          text(2, 5, "<DIR> File Display") + text(25, 3, "Tagged File Line ◄");
const Cells HILITED = text(1, 16, "HILITED Edit/View Line");

struct ElementCase {
  int element;
  Cells shown_in;
};

// Each region is what stays visible after all six parts are drawn. Element 3 therefore loses the
// hex and other windows lying over the file window, and element 6 loses the part of the hex window
// under the other window.
const ElementCase ELEMENT_CASES[] = {
    {1, text(2, 3, "Normal File Display")},
    {2, text(2, 4, "High-Lighted File")},
    {3, FILE_WINDOW - DRIVE_TITLE - BYTES_TITLE - FILE_LABELS - HEX_WINDOW - OTHER_WINDOW},
    {4, text(2, 5, "<DIR> File Display")},
    {5, text(25, 3, "Tagged File Line ◄")},
    {6, DRIVE_TITLE + BYTES_TITLE + (HEX_WINDOW - OTHER_WINDOW) + EDIT_TITLE + COMM_TITLE},
    {7, HILITED},
    {8, EDIT_WINDOW - EDIT_TITLE - HILITED},
    {9, OTHER_WINDOW},
    {10, text(0, 12, "KOB Cmd Prompt >")},
    {11, text(0, 13, "KOB Error Msgs│")},
    {12, text(16, 13, "│KOB PromptMsgs")},
    {13, COMM_WINDOW - COMM_TITLE},
};

// Every element in 07h.
PreviewColors all_grey() {
  PreviewColors colors;
  // Fills entry 0 too, so no byte of the table is left uninitialised.
  for (uint8_t& attribute : colors.element) attribute = 0x07;
  return colors;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_screen(); }
  // The preview leaves its windows open; closing them keeps the shared stack from carrying over
  // into the next test.
  void TearDown() override { window_close_all(0x07); }
};

TEST_F(PreviewTest, EachElementRecoloursExactlyItsAreas) {
  preview_draw(all_grey());
  std::vector<uint16_t> base = snapshot();
  for (const ElementCase& c : ELEMENT_CASES) {
    SCOPED_TRACE(c.element);
    fresh_screen();
    PreviewColors colors = all_grey();
    // 5Ah occurs nowhere in the base drawing, whose attributes are all 00h to 0Fh, so every cell
    // this element colours must differ.
    colors.element[c.element] = 0x5A;
    preview_draw(colors);
    Cells changed;
    for (int y = 0; y < SCREEN_ROWS; ++y) {
      for (int x = 0; x < SCREEN_COLUMNS; ++x) {
        // The snapshot is stored row by row, so cell (2, 3) is entry 3 * 80 + 2 = 242.
        uint16_t now = cell_get(x, y), was = base[y * SCREEN_COLUMNS + x];
        // Colours must never affect which characters are drawn.
        EXPECT_EQ(now & 0xFF, was & 0xFF) << "character changed at " << x << "," << y;
        if (now != was) {
          changed.insert({x, y});
          EXPECT_EQ(now >> 8, 0x5A) << x << "," << y;
        }
      }
    }
    // Set equality catches both a cell that failed to change and one that changed outside the
    // region.
    EXPECT_EQ(changed, c.shown_in);
  }
}

TEST_F(PreviewTest, TextsStandAtTheirPlaces) {
  struct Placed {
    int x, y;
    const char* utf8;
  };
  const Placed texts[] = {
      {0, 0, "KOB Title Line [date] [time]"},
      {0, 1, "┌─Drive Status │ Bytes Free │ File Mask │ Vol Name─┐"},
      {0, 2, "│  File  Size  Date  Time                          │"},
      {0, 3, "│ Normal File Display    Tagged File Line ◄        │"},
      {0, 5, "│ <DIR> File Display                               │"},
      {0, 6, "┌Hex Dump Window─────────┌Other Windows──┐─────────┐"},
      {0, 7, "│xxxx hhhh aaaa          │               │         │"},
      {0, 9, "└────────────────────────│               │─────────┘"},
      {0, 10, "│                        └───────────────┘         │"},
      {0, 11, "└─Bytes Used │ DIR: file status info───────────────┘"},
      {0, 12, "KOB Cmd Prompt >   "},
      {0, 13, "KOB Error Msgs│ │KOB PromptMsgs "},
      {0, 14, "┌Edit/View Window─────────┐    ┌─Comm Window───────┐"},
      {0, 15, "│Normal Edit/View Line    │    │Telecomm Data      │"},
      {0, 16, "│HILITED Edit/View Line   │    │                   │"},
      {0, 17, "└─────────────────────────┘    └───────────────────┘"},
      {CHART_COLUMN, 0, " Colors"},
      {CHART_COLUMN, 1, " 0 = COLOR"},
      {CHART_COLUMN, 10, " 9 = COLOR"},
      {CHART_COLUMN, 11, "10 = COLOR"},
      {CHART_COLUMN, 16, "15 = COLOR"},
  };
  preview_draw(all_grey());
  for (const Placed& p : texts) {
    std::string want = cp437_from_utf8(p.utf8);
    // Compares code page 437 bytes, so the count is in cells and not in UTF-8 bytes.
    EXPECT_EQ(text_at(p.x, p.y, static_cast<int>(want.size())), want) << p.utf8;
  }
  EXPECT_EQ(window_stack.top, 4);  // five windows stay open
}

TEST_F(PreviewTest, WithEveryWordAt07OnlyTheTitleLineAndTheChartHaveOtherAttributes) {
  preview_draw(all_grey());
  for (int y = 0; y < SCREEN_ROWS; ++y) {
    for (int x = 0; x < SCREEN_COLUMNS; ++x) {
      uint8_t expect = 0x07;
      // The title line is 28 characters long, in columns 0 to 27.
      if (y == 0 && x < 28) expect = 0x03;
      if (y == 0 && x >= CHART_COLUMN && x < CHART_COLUMN + 7) expect = 0x0F;
      // Each chart line is 10 cells wide and row y shows colour y - 1, so row 10 expects 09h.
      if (y >= 1 && y <= 16 && x >= CHART_COLUMN && x < CHART_COLUMN + 10) expect = static_cast<uint8_t>(y - 1);
      EXPECT_EQ(attribute_at(x, y), expect) << x << "," << y;
    }
  }
}

}  // namespace
