// The PC's text video memory and the video BIOS services, as plain data in this process.
// Two segments of 80 x 25 cells (character, then attribute); the BIOS works on the segment
// of the current mode (B000h for mode 7, B800h otherwise). Nothing here touches the host.
#pragma once

#include <cstdint>

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SEGMENT_BYTES = SCREEN_COLUMNS * SCREEN_ROWS * 2;
inline constexpr uint16_t SEGMENT_MONO = 0xB000;
inline constexpr uint16_t SEGMENT_COLOR = 0xB800;
inline constexpr uint8_t BLANK_ATTRIBUTE = 0x07;

// The 4000 bytes of a video segment: B000h gives the monochrome one, any other value the
// colour one.
uint8_t* video_memory(uint16_t segment);

// The segment that the current mode displays.
uint16_t bios_segment();

// Service 00h: sets the mode, blanks its segment in attribute 07h and homes the cursor.
void bios_set_mode(uint8_t mode);
// Service 0Fh. The mode at start-up is 3.
uint8_t bios_get_mode();

// Services 02h and 03h, page 0. Positions outside the screen are kept as given; reads and
// writes at such a cursor do nothing.
void bios_set_cursor(int column, int row);
void bios_get_cursor(int* column, int* row);

// Service 06h over the inclusive rectangle, clipped to the screen: lines = 0 (or more than
// the rectangle's height) blanks it in the attribute, else its content moves up by lines rows.
void bios_scroll_up(int lines, uint8_t attribute, int left, int top, int right, int bottom);

// Service 08h: attribute × 256 + character at the cursor (0 off the screen).
uint16_t bios_read_at_cursor();
// Service 0Ah with a count of 1: the character at the cursor, its attribute kept.
void bios_write_at_cursor(uint8_t character);

// Teletype output as the console uses it: CR, LF, backspace, bell (ignored here), other
// characters written at the cursor keeping the cell's attribute; wraps at column 80 and
// scrolls the whole screen up when leaving row 24.
void bios_teletype(uint8_t character);
