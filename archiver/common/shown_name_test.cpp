// Printed names: every control byte masked, everything else as stored.
#include "archiver/common/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownName, MasksControlBytesAndKeepsTheRest) {
  const struct {
    std::string name;
    const char* printed;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"\x1B]2;owned\x07", "?]2;owned?"},   // a window title sequence
      {"\x1B[8mHID.TXT", "?[8mHID.TXT"},    // hidden text
      {"B\rC.TXT", "B?C.TXT"},
      {"A\x7F" "B", "A?B"},
      {"\x01\x1F ~", "?? ~"},              // 20h and 7Eh are printable
      {"\xC3\xA9T\xE9.TXT", "\xC3\xA9T?.TXT"},  // UTF-8 stays, other bytes from 80h on are masked
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(shown(c.name.c_str()).text, c.printed) << c.printed;
}

TEST(ShownName, StopsAtTheGivenLengthAndTheBufferSize) {
  const char field[13] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'};
  EXPECT_STREQ(shown(field, 13).text, "ABCDEFGHIJKLM");  // no terminating 0 needed
  const std::string long_name(1000, 'x');
  EXPECT_EQ(std::string(shown(long_name.c_str()).text), long_name.substr(0, SHOWN_NAME_SIZE - 1));
}

}  // namespace
