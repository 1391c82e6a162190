// The key scanner over the byte streams terminals send.
#include "color_installer/platform/key_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds the bytes, '|' standing for a wait that ran out; the keys that came out.
std::string keys_of(const std::string& stream) {
  KeyScanner scanner;
  std::string keys;
  for (char c : stream) {
    if (c == '|') {
      scanner.timeout();
      continue;
    }
    KeyScanner::Step step = scanner.feed(static_cast<uint8_t>(c));
    if (!step.consumed) step = scanner.feed(static_cast<uint8_t>(c));
    EXPECT_TRUE(step.consumed);
    if (step.key != SCAN_NO_KEY) keys.push_back(static_cast<char>(step.key));
  }
  return keys;
}

TEST(KeyScanner, SequencesOfEveryKindTypeNothing) {
  struct Case {
    const char* name;
    std::string stream;
    std::string keys;
  };
  const Case cases[] = {
      {"plain keys", "sX1\r", "sX1\r"},
      {"F2 as SS3", "\x1bOQs", "s"},
      {"arrow and F5 as CSI", "\x1b[A\x1b[15~u", "u"},
      {"CSI with modifiers", "\x1b[1;5Cq", "q"},
      {"unknown CSI", "\x1b[?1;2zq", "q"},
      {"X10 mouse report", "\x1b[M !!x", "x"},
      {"X10 report whose bytes look like a CSI final", "\x1b[M#QQ1", "1"},
      {"SGR mouse press and release", "\x1b[<0;12;5M\x1b[<0;12;5mx", "x"},
      {"OSC ended by the bell", "\x1b]11;rgb:0000/0000/0000\aq", "q"},
      {"OSC ended by Esc backslash", "\x1b]0;title xs\x1b\\u", "u"},
      {"DCS string", "\x1bP1$r0m\x1b\\c", "c"},
      {"Esc and a letter (Alt-x)", "\x1bxs", "s"},
      {"Esc and a digit", "\x1b" "12", "2"},
      {"two Escs and a letter", "\x1b\x1bxq", "q"},
      {"Esc before a control byte lets it through", "\x1b\x04", "\x04"},
      {"a CSI broken by a control byte", "\x1b[1\r", "\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.stream), c.keys) << c.name;
}

// Once the wait for the rest runs out, what came is dropped and the next byte is a key.
TEST(KeyScanner, AWaitThatRunsOutEndsTheSequence) {
  struct Case {
    const char* name;
    std::string stream;
    std::string keys;
  };
  const Case cases[] = {
      {"lone Esc", "\x1b|s", "s"},
      {"Esc [ then a pause", "\x1b[|q", "q"},
      {"Esc O then a pause", "\x1bO|Q", "Q"},
      {"half a mouse report", "\x1b[M |x", "x"},
      {"an OSC cut off", "\x1b]0;ab|u", "u"},
      {"no wait inside: the rest of F2 is no key", "\x1bOQ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.stream), c.keys) << c.name;
}

}  // namespace
