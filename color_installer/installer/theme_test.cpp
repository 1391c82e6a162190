// The theme format: the lines it takes, and every kind of bad line with its number.
#include "color_installer/installer/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests the theme functions from outside: single lines for the words they give, whole themes for
// the first error, and shown text for giving the same matrix back. Error messages are compared in
// full, so a new wording in the parser has to be carried over here. Only the last test uses the
// global color_matrix.
TEST(ThemeParse, GoodLinesGiveTheirWords) {
  struct Case {
    const char* line;
    int element;
    uint16_t word;
  };
  // Words not written out follow FG + 16 x BG, so 14,1 is 0x1E. The line with a tab and a final
  // "\r" checks that both count as blanks.
  const Case cases[] = {
      {"5 = 14,1", 5, 0x1E},
      {"  13=2,0   # green on black", 13, 0x02},
      {"1 = 7 , 1 word 0017", 1, 0x17},
      {"4 = 15,1 word 7f1f", 4, 0x7F1F},  // a word the menus cannot make
      {"6=0,7\tword 70\r", 6, 0x70},
      {"stack-use = on", THEME_STACK_USE, 1},
      {"stack-use = on word 0002", THEME_STACK_USE, 2},
      {"stack-use=off", THEME_STACK_USE, 0},
  };
  for (const Case& c : cases) {
    ThemeChange change{};
    std::string message;
    ASSERT_TRUE(theme_parse_line(c.line, &change, &message)) << c.line << ": " << message;
    EXPECT_EQ(change.element, c.element) << c.line;
    EXPECT_EQ(change.word, c.word) << c.line;
  }
}

TEST(ThemeParse, ABadLineIsNamedByItsNumberAndWhatIsWrong) {
  struct Case {
    const char* bad;  // the theme's third line, after a comment and a good line
    const char* message;
  };
  // "1 = 7,0" is valid by itself and fails only because the good line before it already set
  // element 1. The message for a bare "word" has two blanks in a row, as the token between them is
  // empty.
  const Case cases[] = {
      {"14 = 1,1", "element 14 is not 1 to 13"},
      {"0 = 1,1", "element 0 is not 1 to 13"},
      {"5 = 16,1", "foreground 16 is not a colour 0 to 15"},
      {"5 = 1,16", "background 16 is not a colour 0 to 15"},
      {"5 = x,1", "foreground x,1 is not a colour 0 to 15"},
      {"5 = 1 1", "expected a comma between the foreground and the background"},
      {"5 1,1", "expected N = FG,BG or stack-use = on|off, each with an optional word HHHH"},
      {"colour 5", "expected N = FG,BG or stack-use = on|off, each with an optional word HHHH"},
      {"5 = 14,1 word 001F", "word 001F does not hold the colours 14,1 (its low byte would be 1E)"},
      {"5 = 14,1 word 1E1E1", "word 1E1E1 is not 1 to 4 hex digits"},
      {"5 = 14,1 word", "word  is not 1 to 4 hex digits"},
      {"5 = 14,1 word 1E extra", "unexpected extra after the word"},
      {"5 = 14,1 bold", "unexpected bold (expected N = FG,BG or stack-use = on|off, each with an optional word HHHH)"},
      {"stack-use = maybe", "stack-use maybe is not on or off"},
      {"stack-use = on word 0", "word 0000 is 0, which is off"},
      {"stack-use = off word 1", "word 0001 is not 0, which is on"},
      {"1 = 7,0", "element 1 given twice"},
  };
  for (const Case& c : cases) {
    std::vector<ThemeChange> changes;
    ThemeError error{};
    // The comment line counts, which makes the bad line number 3.
    EXPECT_FALSE(theme_parse(std::string("# mine\n1 = 7,1\n") + c.bad + "\n2 = 1,7\n", &changes, &error)) << c.bad;
    EXPECT_EQ(error.line, 3) << c.bad;
    EXPECT_EQ(error.message, c.message) << c.bad;
  }
  std::vector<ThemeChange> changes;
  ThemeError error{};
  // The blank line counts as well, and the last line has no newline, so the end of the text has to
  // close it.
  EXPECT_FALSE(theme_parse("stack-use = on\n\nstack-use = off", &changes, &error));
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.message, "stack-use given twice");
}

// What --show writes, --load reads back into the same block, even words the menus cannot
// make and a stack-use word other than 1.
TEST(ThemeShow, TheShownThemeGivesBackTheSameBlock) {
  ColorMatrix odd = {{0x78, 0x56, 0x34, 0x12}};
  // Cut to a byte, i * 37 + 11 gives 0x9F at 4 and 0xC4 at 5: the word C49F of element 1, white
  // (15) on light blue (9). The stack-use word at 30 becomes 0x8661.
  for (int i = 4; i < MATRIX_BYTES; ++i) odd.bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  color_matrix = odd;
  const std::string text = theme_show("KOB.EXE", 16382);
  EXPECT_EQ(text.substr(0, text.find('\n')), "# KOBCOLOR colours of KOB.EXE, block at 16382");
  EXPECT_NE(text.find("\n 1 = 15,9  word C49F  # Normal file: white on light blue\n"), std::string::npos) << text;
  // Everything behind the marker is zero here, so the bytes compared below have to come from the
  // theme. The theme does not carry the marker, so it is set by hand.
  ColorMatrix other = {{0x78, 0x56, 0x34, 0x12}};
  color_matrix = other;
  std::vector<ThemeChange> changes;
  ThemeError error{};
  ASSERT_TRUE(theme_parse(text, &changes, &error)) << error.line << ": " << error.message;
  theme_apply(changes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(color_matrix.bytes), MATRIX_BYTES),
            std::string(reinterpret_cast<char*>(odd.bytes), MATRIX_BYTES));
}

}  // namespace
