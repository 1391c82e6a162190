// The dialogue once the matrix is found: the monitor question, the option loop with the
// preview, the element selection menu, the prompt row and number input.
#pragma once

#include <cstdint>
#include <string_view>

// Asks until the key is 1, 2 or 3; sets mode 3 for a colour monitor, 2 for the others.
void monitor_choice();

enum class OptionChoice { quit, save };

// Draws, offers the options and acts on one key, until the key is Q (quit) or X (save):
// that choice is given back for the caller to carry out.
OptionChoice option_loop();

// Opens the selection menu over the preview, asks until the answer is 1 to 13 (the bell
// sounds for anything else) and closes it again.
int element_menu();

// Blanks row 23 (in its first cell's attribute), writes the text there in 07h and puts
// the cursor behind it.
void prompt_line(std::string_view utf8);

// The next number by the rule of "%d": what the last line left, else a new line. Without a
// number there the value stays and that text is dropped. The value keeps its low 16 bits.
// End of input or a signal ends the program through abort_with.
void number_read(int16_t* value);

// Forgets text left over by number_read (for a fresh dialogue).
void number_read_reset();
