// The colour matrix: element offsets, the attribute rule and the stack_use flag.
#include "color_installer/installer/matrix.h"

#include <gtest/gtest.h>

namespace {

// Checks the matrix functions against the raw bytes of the global color_matrix, so that the layout
// itself is tested. Cases that touch the global zero it first, since they share it.
TEST(MatrixTest, EachElementWritesItsOwnWordOnly) {
  const int offsets[ELEMENT_COUNT + 1] = {0, 4, 6, 8, 14, 12, 10, 16, 18, 20, 22, 24, 26, 28};
  for (int element = 1; element <= ELEMENT_COUNT; ++element) {
    SCOPED_TRACE(element);
    color_matrix = {};
    set_element_color(element, 0x0E, 0x01);
    for (int i = 0; i < MATRIX_BYTES; ++i) {
      // Colours 14 on 1 give 14 + 16 = 0x1E, which fits the low byte, so the byte after it has to
      // stay 0 too.
      uint8_t expect = i == offsets[element] ? 0x1E : 0;
      EXPECT_EQ(color_matrix.bytes[i], expect) << "byte " << i;
    }
    EXPECT_EQ(element_attribute(element), 0x1E);
  }
  color_matrix = {};
  for (int outside : {0, 14, -1, 256}) set_element_color(outside, 15, 15);
  for (uint8_t b : color_matrix.bytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(element_attribute(0), 0);
  EXPECT_EQ(element_attribute(14), 0);
}

TEST(MatrixTest, ColorAttributeMasksTheBackgroundOnly) {
  struct Case {
    int16_t foreground, background;
    uint16_t expect;
  };
  // For {3, 17} the background becomes 0x110, masked to 0x10, and adding 3 gives 0x13.
  const Case cases[] = {
      {14, 1, 0x001E}, {7, 0, 0x0007}, {15, 15, 0x00FF},
      {3, 17, 0x0013}, {16, 0, 0x0010}, {-1, 0, 0xFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(color_attribute(c.foreground, c.background), c.expect) << c.foreground << " on " << c.background;
}

TEST(MatrixTest, WordsAreLittleEndianAndTheHighByteIsKept) {
  color_matrix = {};
  // As 16 bits, -1 is 0xFFFF, so both bytes of element 6 fill up.
  set_element_color(6, -1, 0);
  EXPECT_EQ(color_matrix.bytes[10], 0xFF);
  EXPECT_EQ(color_matrix.bytes[11], 0xFF);
  EXPECT_EQ(element_screen_attribute(6), 0xFF);
  set_element_color(5, 0x10E, 0);  // foreground carried into the high byte
  EXPECT_EQ(element_attribute(5), 0x10E);
  EXPECT_EQ(element_screen_attribute(5), 0x0E);  // the screen never sees the high byte
}

TEST(MatrixTest, ToggleFlipsTheLowestBitOnly) {
  color_matrix = {};
  // Starting from 2 tells an XOR with 1 from a logical not, which would give 0 here.
  color_matrix.bytes[STACK_USE_OFFSET] = 2;
  toggle_stack_use();
  EXPECT_EQ(stack_use(), 3);
  toggle_stack_use();
  EXPECT_EQ(stack_use(), 2);
  color_matrix.bytes[STACK_USE_OFFSET] = 0;
  toggle_stack_use();
  EXPECT_EQ(stack_use(), 1);
  EXPECT_EQ(color_matrix.bytes[STACK_USE_OFFSET + 1], 0);
}

}  // namespace
