// A shell executable for the installer's end-to-end tests: filler bytes with the colour
// matrix at a chosen place.
#pragma once

#include <cstdint>
#include <string>

namespace kobcolor_test {

constexpr size_t MATRIX_AT = 5000;

// Element words in block order (offsets 4 to 28), then stack_use.
constexpr uint16_t DEFAULT_WORDS[14] = {0x17, 0x71, 0x1B, 0x70, 0x1A, 0x1F, 0x2F,
                                        0x07, 0x3F, 0x0F, 0x4F, 0x0E, 0x02, 0x00};

inline std::string executable(size_t size = 9000, size_t at = MATRIX_AT, uint16_t stack_use = 0) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i % 7 == 0 ? 0x78 : i * 31));
  std::string block = "\x78\x56\x34\x12";
  for (int w = 0; w < 14; ++w) {
    uint16_t word = w == 13 ? stack_use : DEFAULT_WORDS[w];
    block.push_back(static_cast<char>(word & 0xFF));
    block.push_back(static_cast<char>(word >> 8));
  }
  bytes.replace(at, block.size(), block);
  return bytes;
}

// The same file with one word of the block (by block offset) set to a value.
inline std::string with_word(std::string bytes, size_t offset, uint16_t value, size_t at = MATRIX_AT) {
  bytes[at + offset] = static_cast<char>(value & 0xFF);
  bytes[at + offset + 1] = static_cast<char>(value >> 8);
  return bytes;
}

// "same" or the first differing offsets with their bytes, to keep failures readable.
inline std::string byte_diff(const std::string& got, const std::string& want) {
  if (got == want) return "same";
  std::string out = "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size());
  int shown = 0;
  for (size_t i = 0; i < got.size() && i < want.size() && shown < 8; ++i) {
    if (got[i] == want[i]) continue;
    out += "; at " + std::to_string(i) + ": " + std::to_string(static_cast<uint8_t>(got[i])) +
           " not " + std::to_string(static_cast<uint8_t>(want[i]));
    ++shown;
  }
  return out;
}

}  // namespace kobcolor_test
