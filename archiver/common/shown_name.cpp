// Names as they are printed, control bytes masked.
#include "archiver/common/shown_name.h"

#include <string>

#include "archiver/common/codepage.h"

// Builds printable copies of names in fixed buffers returned by value. shown reads host text and
// keeps its well-formed UTF-8, while shown_entry reads DOS bytes and spells them through the
// selected code page. Both consult ascii_output on each call.
bool ascii_output = false;

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of the well-formed UTF-8 character at s (0 when there is none).
size_t utf8_length(const unsigned char* s) {
  size_t n;
  if (s[0] >= 0xC2 && s[0] <= 0xDF) {
    n = 2;
  } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
    n = 3;
  } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
    n = 4;
  } else {
    return 0;
  }
  // A terminating zero is no continuation byte, so a character cut off by the string's end stops
  // the check there.
  for (size_t k = 1; k < n; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8 either.
  if (n == 3 && s[0] == 0xE0 && s[1] < 0xA0) return 0;
  if (n == 3 && s[0] == 0xED && s[1] >= 0xA0) return 0;
  if (n == 4 && s[0] == 0xF0 && s[1] < 0x90) return 0;
  if (n == 4 && s[0] == 0xF4 && s[1] >= 0x90) return 0;
  return n;
}

}  // namespace

ShownName shown(const char* name, size_t max_len) {
  ShownName s;
  if (max_len > SHOWN_NAME_SIZE - 1) max_len = SHOWN_NAME_SIZE - 1;
  const auto* in = reinterpret_cast<const unsigned char*>(name);
  size_t i = 0, o = 0;
  while (i < max_len && in[i] != '\0') {
    const unsigned char c = in[i];
    if (c < 0x80) {
      s.text[o++] = is_control(c) ? '?' : static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t n = utf8_length(in + i);
    // A character that max_len would cut in two becomes one '?'. A malformed byte is skipped
    // alone, so that the next one is judged afresh.
    if (n == 0 || i + n > max_len || ascii_output) {
      s.text[o++] = '?';
      i += n == 0 ? 1 : n;
      continue;
    }
    for (size_t k = 0; k < n; ++k) s.text[o++] = static_cast<char>(in[i + k]);
    i += n;
  }
  s.text[o] = '\0';
  return s;
}

ShownName shown_entry(const char* name, size_t max_len) {
  ShownName s;
  size_t o = 0;
  // Keeps room for three UTF-8 bytes and the zero: the last o let in is 251, which puts the zero
  // at 254 at most.
  for (size_t i = 0; i < max_len && name[i] != '\0' && o + 4 < SHOWN_NAME_SIZE; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      s.text[o++] = is_control(c) ? '?' : static_cast<char>(c);
    } else if (ascii_output) {
      s.text[o++] = '?';
    } else {
      const std::string u = dos_to_utf8(std::string(1, static_cast<char>(c)));
      for (const char b : u) s.text[o++] = b;
    }
  }
  s.text[o] = '\0';
  return s;
}
