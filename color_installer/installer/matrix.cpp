// The colour matrix and its element table.
#include "color_installer/installer/matrix.h"

// Holds the one in-memory matrix and maps element numbers to byte offsets in it. The element
// functions go through element_offset, whose -1 for a bad number makes the setters do nothing and
// the getter return 0. word_at and store_word check no range themselves, so an offset passed to
// them has to lie between 0 and 30.
ColorMatrix color_matrix = {};
int32_t matrix_position = 0;

namespace {

// Block offset by ElementNumber (index 0 unused).
constexpr int ELEMENT_OFFSETS[ELEMENT_COUNT + 1] = {-1, 4, 6, 8, 14, 12, 10, 16, 18, 20, 22, 24, 26, 28};

uint16_t word_at(int offset) {
  return static_cast<uint16_t>(color_matrix.bytes[offset] | color_matrix.bytes[offset + 1] << 8);
}

void store_word(int offset, uint16_t value) {
  color_matrix.bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  color_matrix.bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

int element_offset(int element) {
  return element >= 1 && element <= ELEMENT_COUNT ? ELEMENT_OFFSETS[element] : -1;
}

uint16_t color_attribute(int16_t foreground, int16_t background) {
  // Only the background's low four bits survive: 17 * 16 is 0x110, and the mask leaves 0x10. The
  // foreground is added whole.
  uint16_t high = static_cast<uint16_t>(static_cast<uint16_t>(background) * 16u) & 0xF0u;
  return static_cast<uint16_t>(static_cast<uint16_t>(foreground) + high);
}

void set_element_color(int element, int16_t foreground, int16_t background) {
  int offset = element_offset(element);
  if (offset >= 0) store_word(offset, color_attribute(foreground, background));
}

void set_element_word(int element, uint16_t word) {
  int offset = element_offset(element);
  if (offset >= 0) store_word(offset, word);
}

uint16_t element_attribute(int element) {
  int offset = element_offset(element);
  return offset >= 0 ? word_at(offset) : 0;
}

uint8_t element_screen_attribute(int element) {
  return static_cast<uint8_t>(element_attribute(element) & 0xFF);
}

void toggle_stack_use() { store_word(STACK_USE_OFFSET, word_at(STACK_USE_OFFSET) ^ 1u); }

uint16_t stack_use() { return word_at(STACK_USE_OFFSET); }

void set_stack_use(uint16_t word) { store_word(STACK_USE_OFFSET, word); }
