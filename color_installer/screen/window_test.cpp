// Window geometry, writing, scrolling and save/restore over the in-memory screen.
#include "color_installer/screen/window.h"

#include <gtest/gtest.h>

#include "color_installer/screen/screen_fixture.h"

using namespace screen_test;

namespace {

// Opens, writes, scrolls and closes windows on an in-memory screen and checks the cells left
// behind, using snapshots to show that everything outside a window is untouched or restored. The
// tests share the global window stack, so the fixture starts each with a fresh screen and empties
// the stack afterwards. Windows from window_create are not on that stack, and the tests that make
// them destroy them themselves.
constexpr uint8_t TL = 218, H = 196, TR = 191, V = 179, BL = 192, BR = 217;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_screen(); }
  // Also frees windows a test left open and sets the attribute for the next window_open back to
  // 0x07.
  void TearDown() override { window_close_all(0x07); }
};

// Checks the frame of a window whose frame spans columns l..r and rows t..b.
void expect_frame(int l, int t, int r, int b, uint8_t attribute) {
  // The shift binds tighter than the bar: 0x1E << 8 | 218 is 0x1EDA.
  EXPECT_EQ(cell_get(l, t), attribute << 8 | TL);
  EXPECT_EQ(cell_get(r, t), attribute << 8 | TR);
  EXPECT_EQ(cell_get(l, b), attribute << 8 | BL);
  EXPECT_EQ(cell_get(r, b), attribute << 8 | BR);
  for (int x = l + 1; x < r; ++x) {
    EXPECT_EQ(cell_get(x, t), attribute << 8 | H) << x;
    EXPECT_EQ(cell_get(x, b), attribute << 8 | H) << x;
  }
  for (int y = t + 1; y < b; ++y) {
    EXPECT_EQ(cell_get(l, y), attribute << 8 | V) << y;
    EXPECT_EQ(cell_get(r, y), attribute << 8 | V) << y;
  }
}

struct Geometry {
  int left, top, right, bottom;      // as given to window_open
  int frame_right, frame_bottom;     // where the frame ends
  int width, height;                 // interior
};

TEST_F(WindowTest, OpenFramesOneColumnAndRowBeyondTheCornersAndLeavesTheRest) {
  // The first case reaches the screen's last column: corners 0 and 78 give an interior of 78
  // columns and a frame ending in column 79. The second lies clear of all edges.
  const Geometry cases[] = {
      {0, 14, 78, 22, 79, 23, 78, 8},
      {25, 6, 40, 9, 41, 10, 15, 3},
  };
  for (const Geometry& g : cases) {
    // Failures name their case by this number: 14 for the first, 2506 for the second.
    SCOPED_TRACE(g.left * 100 + g.top);
    fresh_screen();
    fill_pattern();
    std::vector<uint16_t> before = snapshot();
    window_stack.window_attribute = 0x1E;
    TextWindow* w = window_open(g.left, g.top, g.right, g.bottom);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->width, g.width);
    EXPECT_EQ(w->height, g.height);
    EXPECT_EQ(window_top(), w);
    expect_frame(g.left, g.top, g.frame_right, g.frame_bottom, 0x1E);
    for (int y = 0; y < SCREEN_ROWS; ++y) {
      for (int x = 0; x < SCREEN_COLUMNS; ++x) {
        // The ring between the two areas is the frame itself, already checked by expect_frame.
        bool frame_area = x >= g.left && x <= g.frame_right && y >= g.top && y <= g.frame_bottom;
        bool interior = x > g.left && x < g.frame_right && y > g.top && y < g.frame_bottom;
        if (interior) {
          EXPECT_EQ(cell_get(x, y), 0x1E20) << x << "," << y;
        }
        if (!frame_area) {
          EXPECT_EQ(cell_get(x, y), before[y * SCREEN_COLUMNS + x]) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(WindowTest, SevenLinesFillTheMenuWindowWithoutScrolling) {
  window_stack.window_attribute = 0x07;
  TextWindow* w = window_open(0, 14, 78, 22);
  // The interior has 8 rows, 15 to 22, so seven lines end on row 21 and row 22 must stay blank.
  for (int i = 0; i < 7; ++i) window_line(w, std::string(1, static_cast<char>('A' + i)));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(char_at(1, 15 + i), 'A' + i);
  EXPECT_EQ(text_at(1, 22, 78), std::string(78, ' '));
}

TEST_F(WindowTest, AThirdLineInAWindowOfHeightTwoScrollsTheInteriorUp) {
  TextWindow* w = window_create(10, 5, 20, 2, 0x1E);
  ASSERT_NE(w, nullptr);
  window_line(w, "one");
  window_line(w, "two");
  window_line(w, "three");
  // The trailing blanks matter: they show that the old row was replaced or blanked, not merely
  // overwritten by the new text.
  EXPECT_EQ(text_at(11, 6, 6), "two   ");
  EXPECT_EQ(text_at(11, 7, 6), "three ");
  EXPECT_EQ(attribute_at(11, 7), 0x1E);
  EXPECT_EQ(char_at(10, 5), TL);  // the frame stays
  EXPECT_EQ(char_at(10, 8), BL);
  window_destroy(w);
}

TEST_F(WindowTest, ALongTextIsCutAtTheInteriorsRightEdge) {
  // The interior is columns 4 to 8, so "abcde" fits and "f" would be the first to hit the frame in
  // column 9.
  TextWindow* w = window_create(3, 2, 5, 1, 0x07);
  window_line(w, "abcdefghij");
  EXPECT_EQ(text_at(4, 3, 5), "abcde");
  EXPECT_EQ(char_at(9, 3), V);
  EXPECT_EQ(char_at(10, 3), ' ');
  window_destroy(w);
}

TEST_F(WindowTest, ClosingRestoresCellsAndCursorInReverseOrder) {
  fill_pattern();
  cursor_set(12, 5);
  std::vector<uint16_t> original = snapshot();
  window_stack.window_attribute = 0x17;
  TextWindow* a = window_open(5, 3, 40, 12);
  window_line(a, "first window");
  // Moved after a was opened, so the two windows save different cursors: (12, 5) in a and (30, 20)
  // in b.
  cursor_set(30, 20);
  std::vector<uint16_t> with_a = snapshot();
  window_stack.window_attribute = 0x4F;
  // The frames share columns 30 to 41 and rows 8 to 13, so b saves part of a's frame and interior.
  TextWindow* b = window_open(30, 8, 70, 18);  // overlaps a and the pattern
  window_line(b, "second");
  // Puts the cursor where neither window saved it, so that a close which failed to restore it
  // would be noticed.
  cursor_set(1, 1);

  window_close_top();
  EXPECT_EQ(snapshot(), with_a);
  int column, row;
  cursor_get(&column, &row);
  EXPECT_EQ(column, 30);
  EXPECT_EQ(row, 20);
  window_close_top();
  EXPECT_EQ(snapshot(), original);
  cursor_get(&column, &row);
  EXPECT_EQ(column, 12);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(window_stack.top, -1);
  window_close_top();  // empty stack: nothing
  EXPECT_EQ(snapshot(), original);
}

TEST_F(WindowTest, CloseAllBlanksTheScreenEmptiesTheStackAndTakesTheBorderAttribute) {
  fill_pattern();
  window_stack.window_attribute = 0x70;
  window_open(1, 1, 10, 10);
  window_open(5, 5, 20, 20);
  window_close_all(0x1B);
  EXPECT_EQ(window_stack.top, -1);
  EXPECT_EQ(window_top(), nullptr);
  EXPECT_EQ(window_stack.window_attribute, 0x1B);
  // The blank screen has attribute 0x07, not 0x1B: the argument is only stored for the next
  // window_open.
  EXPECT_EQ(snapshot(), std::vector<uint16_t>(SCREEN_COLUMNS * SCREEN_ROWS, 0x0720));
}

TEST_F(WindowTest, FrameDrawDrawsAWindowsFrameWithoutOpeningOne) {
  frame_draw(0, 1, 50, 10, 0x1B00);
  // The frame reaches one past the given corners, as with window_open: 50 becomes 51 and 10
  // becomes 11.
  expect_frame(0, 1, 51, 11, 0x1B);
  EXPECT_EQ(window_stack.top, -1);
}

TEST_F(WindowTest, ANinthWindowDoesNotOpenAndTheStackStaysWhole) {
  // Each window is shifted by one cell and overlaps the one before, so the closes below give a
  // blank screen only if they run from the top down.
  for (int i = 0; i < WINDOW_STACK_SLOTS; ++i) ASSERT_NE(window_open(i, i, i + 4, i + 4), nullptr);
  std::vector<uint16_t> before = snapshot();
  EXPECT_EQ(window_open(40, 10, 50, 15), nullptr);
  EXPECT_EQ(window_stack.top, WINDOW_STACK_SLOTS - 1);
  // The full stack is noticed before anything is saved or drawn, so the screen cannot have
  // changed.
  EXPECT_EQ(snapshot(), before);
  for (int i = 0; i < WINDOW_STACK_SLOTS; ++i) window_close_top();
  EXPECT_EQ(snapshot(), std::vector<uint16_t>(SCREEN_COLUMNS * SCREEN_ROWS, 0x0720));
}

TEST_F(WindowTest, ANullWindowIsPassedOverEverywhere) {
  std::vector<uint16_t> before = snapshot();
  window_line(nullptr, "text");
  window_clear(nullptr);
  window_scroll_up(nullptr, 1);
  window_destroy(nullptr);
  // A negative width is refused before any allocation or drawing, which the snapshot below
  // confirms for the screen.
  EXPECT_EQ(window_create(0, 0, -1, 3, 0x07), nullptr);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
