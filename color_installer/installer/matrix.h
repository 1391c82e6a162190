// The shell's 32-byte colour matrix: a 4-byte marker, thirteen attribute words (little-
// endian, not in menu order), the stack_use flag word; and the one in-memory copy of it.
#pragma once

#include <cstdint>

inline constexpr uint8_t MATRIX_MARKER[4] = {0x78, 0x56, 0x34, 0x12};
inline constexpr int MATRIX_BYTES = 32;
inline constexpr int ELEMENT_COUNT = 13;
inline constexpr int STACK_USE_OFFSET = 30;

struct ColorMatrix {
  uint8_t bytes[MATRIX_BYTES];
};

// The copy read from the file (zero until the search fills it) and where it lies there.
extern ColorMatrix color_matrix;
extern int32_t matrix_position;

// The block offset of an ElementNumber's word (elements 4 and 6 swapped against the menu
// order); -1 outside 1 to 13.
int element_offset(int element);

// foreground + ((background × 16) AND F0h) in 16 bits: the foreground is not masked.
uint16_t color_attribute(int16_t foreground, int16_t background);

// Stores the pair's attribute into an element's word; other element numbers change nothing.
void set_element_color(int element, int16_t foreground, int16_t background);

// Stores a whole word into an element's word; other element numbers change nothing.
void set_element_word(int element, uint16_t word);

// The word of an element; 0 outside 1 to 13.
uint16_t element_attribute(int element);

// The low byte of an element's word: the attribute the screen shows it in.
uint8_t element_screen_attribute(int element);

// stack_use XOR 1; the flag is on while the word is not zero.
void toggle_stack_use();
uint16_t stack_use();
void set_stack_use(uint16_t word);
