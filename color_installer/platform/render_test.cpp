// The renderer: what a redraw sends, the PC colours, the code page.
#include "color_installer/platform/render.h"

#include <gtest/gtest.h>

#include <cstring>

#include "color_installer/platform/codepage.h"

namespace {

void blank(uint8_t* cells) {
  for (int i = 0; i < SEGMENT_BYTES; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
}

TEST(RenderTest, TheFirstDrawingSendsEverythingLaterOnesOnlyTheChanges) {
  uint8_t cells[SEGMENT_BYTES];
  blank(cells);
  RenderState state;
  std::string first = render_update(&state, cells, 0, 0, false, Palette::ansi16);
  EXPECT_EQ(first.rfind("\x1b[?25l\x1b[?7l\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(std::count(first.begin(), first.end(), ' '), SEGMENT_BYTES / 2);
  // Autowrap is on again at the end of every drawing: a kill between two writes never
  // leaves the terminal without it.
  EXPECT_EQ(first.substr(first.size() - 17), "\x1b[1;1H\x1b[?7h\x1b[?25h");

  cells[(10 + 3 * 80) * 2] = 17;  // the triangle
  cells[(10 + 3 * 80) * 2 + 1] = 0x1E;
  cells[(11 + 3 * 80) * 2] = 'x';
  cells[(11 + 3 * 80) * 2 + 1] = 0x1E;
  std::string second = render_update(&state, cells, 5, 23, false, Palette::ansi16);
  EXPECT_EQ(second, "\x1b[?25l\x1b[?7l\x1b[4;11H\x1b[93;44m◄x\x1b[24;6H\x1b[?7h\x1b[?25h");
  EXPECT_EQ(render_update(&state, cells, 5, 23, false, Palette::ansi16),
            "\x1b[?25l\x1b[?7l\x1b[24;6H\x1b[?7h\x1b[?25h");
}

TEST(RenderTest, AttributesMapToThePcColours) {
  struct Case {
    uint8_t attribute;
    bool grey;
    Palette palette;
    const char* expect;
  };
  const Case cases[] = {
      {0x1E, false, Palette::ansi16, "\x1b[93;44m"},
      {0x07, false, Palette::ansi16, "\x1b[37;40m"},
      {0x4F, false, Palette::ansi16, "\x1b[97;41m"},
      {0x36, false, Palette::ansi16, "\x1b[33;46m"},
      {0xF8, false, Palette::ansi16, "\x1b[90;107m"},
      {0x1E, false, Palette::vga24, "\x1b[38;2;255;255;85;48;2;0;0;170m"},
      {0x06, false, Palette::vga24, "\x1b[38;2;170;85;0;48;2;0;0;0m"},
      {0x1E, true, Palette::vga24, "\x1b[38;2;235;235;235;48;2;19;19;19m"},
      {0x1E, true, Palette::ansi16, "\x1b[97;40m"},
      {0x3A, true, Palette::ansi16, "\x1b[37;100m"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_attribute(c.attribute, c.grey, c.palette), c.expect) << int(c.attribute);
}

TEST(RenderTest, LeavingPutsTheCursorBelowTheLastRowThatShowsAnything) {
  uint8_t cells[SEGMENT_BYTES];
  blank(cells);
  cells[(0 + 23 * 80) * 2] = 'K';
  RenderState state;
  render_update(&state, cells, 0, 0, false, Palette::ansi16);
  EXPECT_EQ(render_leave(state), "\x1b[0m\x1b[?7h\x1b[25;1H\x1b[?25h");
  cells[(3 + 24 * 80) * 2 + 1] = 0x70;  // a coloured blank on the last row
  render_update(&state, cells, 0, 0, false, Palette::ansi16);
  EXPECT_EQ(render_leave(state), "\x1b[0m\x1b[?7h\x1b[25;1H\r\n\x1b[?25h");
}

TEST(RenderTest, TheNoticeFitsAnyWidthShortenedAtAWord) {
  const std::vector<std::string> forms = {"KOBCOLOR: Terminal is 19 x 10, needs at least 80 x 24",
                                          "KOBCOLOR needs 80 x 24", "Needs 80 x 24", "80 x 24"};
  struct Case {
    int columns;
    const char* shown;
  };
  const Case cases[] = {
      {80, "KOBCOLOR: Terminal is 19 x 10, needs at least 80 x 24"},
      {53, "KOBCOLOR: Terminal is 19 x 10, needs at least 80 x 24"},
      {52, "KOBCOLOR needs 80 x 24"},  // the first form that fits
      {19, "Needs 80 x 24"},
      {13, "Needs 80 x 24"},
      {12, "80 x 24"},
      {6, "80 x"},  // the last form, shortened at a blank
      {3, "80"},
      {1, "8"},  // narrower than the first word: as much of it as fits
      {0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_notice(forms, c.columns), std::string("\x1b[0m\x1b[H\x1b[2J") + c.shown + "\x1b[2H") << c.columns;
  EXPECT_EQ(render_notice({"Terminal is too small for the screen"}, 20), "\x1b[0m\x1b[H\x1b[2JTerminal is too\x1b[2H");
}

// A terminal of 24 rows shows the 24 screen rows that hold the cursor: rows 0 to 23 while
// it stands above row 24, rows 1 to 24 while it stands there; a change of them draws all.
TEST(RenderTest, A24RowTerminalShowsTheRowsThatHoldTheCursor) {
  uint8_t cells[SEGMENT_BYTES];
  blank(cells);
  cells[(0 + 0 * 80) * 2] = 'T';
  cells[(0 + 23 * 80) * 2] = 'P';
  cells[(0 + 24 * 80) * 2] = 'L';
  RenderState state;
  std::string out = render_update(&state, cells, 5, 23, false, Palette::ansi16, 24);
  EXPECT_NE(out.find("\x1b[1;1H\x1b[37;40mT"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[24;1HP"), std::string::npos) << out;
  EXPECT_EQ(out.find('L'), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\x1b[24;6H\x1b[?7h\x1b[?25h")) << out;
  EXPECT_EQ(render_leave(state), "\x1b[0m\x1b[?7h\x1b[24;1H\r\n\x1b[?25h");

  out = render_update(&state, cells, 2, 24, false, Palette::ansi16, 24);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << out;  // all again, one row lower
  EXPECT_EQ(out.find('T'), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[23;1HP"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[24;1HL"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\x1b[24;3H\x1b[?7h\x1b[?25h")) << out;
  EXPECT_EQ(render_update(&state, cells, 2, 24, false, Palette::ansi16, 24),
            "\x1b[?25l\x1b[?7l\x1b[24;3H\x1b[?7h\x1b[?25h");  // nothing changed
}

TEST(CodepageTest, EveryScreenCharacterRoundTripsThroughUtf8) {
  for (int c = 1; c < 255; ++c) {
    std::string glyph = cp437_glyph(static_cast<uint8_t>(c));
    EXPECT_EQ(cp437_from_utf8(glyph), std::string(1, static_cast<char>(c == 0 ? ' ' : c))) << c;
  }
  EXPECT_EQ(cp437_from_utf8("a─│\n☃\xff"), "a\xC4\xB3\n??");
}

}  // namespace
