// Video access: the column bound, row_clear, the kept attribute and the segments.
#include "color_installer/screen/video.h"

#include <gtest/gtest.h>

#include "color_installer/screen/screen_fixture.h"

using namespace screen_test;

namespace {

// Exercises the cell-level screen calls and reads the results back as single cells, whole-screen
// snapshots or raw video memory. Where a call must leave the rest of the screen alone, a snapshot
// taken beforehand is patched with the expected changes and compared whole, so a stray write
// anywhere shows up. The video segment and mode outlive a test, so the one that switches them ends
// by going back to mode 3.
TEST(VideoTest, TextPutDropsWhatFallsBeyondColumn79) {
  fresh_screen();
  std::string line81(81, 'x');
  line81[79] = 'L';
  line81[80] = 'Z';
  text_put(0, 19, line81, 0x07);
  EXPECT_EQ(char_at(79, 19), 'L');
  EXPECT_EQ(char_at(0, 20), ' ');  // no wrap
  text_put(75, 2, "0123456789", 0x1E);
  EXPECT_EQ(text_at(75, 2, 5), "01234");
  EXPECT_EQ(attribute_at(79, 2), 0x1E);
  EXPECT_EQ(char_at(0, 3), ' ');
  std::vector<uint16_t> before = snapshot();
  text_put(10, 10, "", 0x70);
  // The explicit length keeps the zero byte and "cd" inside the view; a plain literal would
  // already end at the zero and leave that stop untested.
  text_put(10, 11, std::string_view("ab\0cd", 5), 0x70);
  EXPECT_EQ(text_at(10, 11, 4), "ab  ");
  // Unchecked, column 80 of row 0 would land on column 0 of row 1, which the snapshot comparison
  // below would catch.
  cell_put(80, 0, 0x4141);
  cell_put(0, 25, 0x4141);
  cell_put(-1, 3, 0x4141);
  before[11 * SCREEN_COLUMNS + 10] = 0x7000 | 'a';
  before[11 * SCREEN_COLUMNS + 11] = 0x7000 | 'b';
  EXPECT_EQ(snapshot(), before);
}

TEST(VideoTest, RowClearBlanksInTheFirstCellsAttributeAndHomesTheCursorOnTheRow) {
  fresh_screen();
  fill_pattern();
  // Column 0 alone gets attribute 0x70, so 0x7020 across the row proves which cell the attribute
  // came from.
  cell_put(0, 23, 0x7041);
  row_clear(23);
  for (int x = 0; x < SCREEN_COLUMNS; ++x) EXPECT_EQ(cell_get(x, 23), 0x7020) << x;
  int column, row;
  cursor_get(&column, &row);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 23);
}

TEST(VideoTest, TextPutKeepAttributeWritesCharactersOnly) {
  fresh_screen();
  TextWindow* w = window_create(25, 6, 15, 3, 0x1E);
  text_put_keep_attribute(26, 6, "Other");
  EXPECT_EQ(text_at(26, 6, 5), "Other");
  for (int x = 26; x < 31; ++x) EXPECT_EQ(attribute_at(x, 6), 0x1E);
  int column, row;
  cursor_get(&column, &row);
  EXPECT_EQ(column, 30);
  EXPECT_EQ(row, 6);
  window_destroy(w);
}

TEST(VideoTest, Mode7UsesTheMonochromeSegmentAndOthersTheColourOne) {
  for (uint8_t mode : {7, 3, 2}) {
    bios_set_mode(mode);
    screen_reset();
    uint16_t expected = mode == 7 ? SEGMENT_MONO : SEGMENT_COLOR;
    EXPECT_EQ(video_segment, expected);
    cell_put(4, 2, 0x1F41);
    // The character is the low byte and comes first: 0x1F41 at offset (4 + 160) * 2 = 328 is
    // stored as 0x41, then 0x1F.
    EXPECT_EQ(video_memory(expected)[(4 + 2 * 80) * 2], 0x41);
    EXPECT_EQ(video_memory(expected)[(4 + 2 * 80) * 2 + 1], 0x1F);
  }
  bios_set_mode(3);
  screen_reset();
}

TEST(VideoTest, ScrollUpMovesTheRectangleOnly) {
  fresh_screen();
  fill_pattern();
  std::vector<uint16_t> before = snapshot();
  area_scroll_up(2, 3, 5, 6, 1, 0x4F);
  for (int y = 0; y < SCREEN_ROWS; ++y) {
    for (int x = 0; x < SCREEN_COLUMNS; ++x) {
      uint16_t expect = before[y * 80 + x];
      // Rows 3 to 5 take the content of the row below them; row 6 is the one freed.
      if (x >= 2 && x <= 5 && y >= 3 && y <= 5) expect = before[(y + 1) * 80 + x];
      if (x >= 2 && x <= 5 && y == 6) expect = 0x4F20;
      EXPECT_EQ(cell_get(x, y), expect) << x << "," << y;
    }
  }
}

}  // namespace
