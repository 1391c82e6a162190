// The code pages both ways: every byte from 80h on comes back from its UTF-8.
#include "archiver/common/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "archiver/common/shown_name.h"

namespace {

// Checks the conversions as a round trip, on malformed input and in printed names. The selected
// page and ascii_output belong to the whole process, so a test that changes one sets it back at
// its end.
TEST(CodePage, EveryByteComesBackFromItsUtf8) {
  for (const char* page : {"437", "850", "866"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(select_code_page(page));
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string dos(1, static_cast<char>(b));
      const std::string utf8 = dos_to_utf8(dos);
      EXPECT_GE(utf8.size(), 2u) << b;
      std::string back;
      ASSERT_EQ(utf8_to_dos(utf8, &back), HostSpelling::ok) << b;
      EXPECT_EQ(back, dos) << b;
    }
  }
  ASSERT_TRUE(select_code_page("437"));
  EXPECT_EQ(dos_to_utf8("\x82\xC9\xB0\xE1"), "\xC3\xA9\xE2\x95\x94\xE2\x96\x91\xC3\x9F");  // é╔░ß
}

TEST(CodePage, MalformedUtf8IsRefused) {
  // In order: a cut-off sequence, overlong forms of two and three bytes, a surrogate, a value past
  // U+10FFFF, a lone continuation byte, and a bad byte after a good letter.
  for (const std::string bad : {"\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "\x80", "a\xFF"}) {
    std::string dos, offender;
    EXPECT_EQ(utf8_to_dos(bad, &dos, &offender), HostSpelling::not_utf8) << bad;
  }
}

TEST(ShownEntry, CodePageCharactersAndControlBytes) {
  EXPECT_STREQ(shown_entry("CAF\x82.TXT").text, "CAF\xC3\xA9.TXT");
  EXPECT_STREQ(shown_entry("A\x1B[8m").text, "A?[8m");
  ascii_output = true;
  EXPECT_STREQ(shown_entry("CAF\x82.TXT").text, "CAF?.TXT");
  // The two bytes of one UTF-8 character give a single '?'.
  EXPECT_STREQ(shown("caf\xC3\xA9").text, "caf?");
  ascii_output = false;
}

}  // namespace
