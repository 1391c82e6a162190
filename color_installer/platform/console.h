// The DOS console on a Linux terminal: text output, keys without echo, edited lines, the
// bell and program end. When standard output is a terminal (or, standard output sent
// elsewhere, standard input is), all console text goes through the video memory (teletype
// at the cursor) and the screen is drawn on that terminal before every wait for input;
// otherwise the text goes to standard output as it stands and nothing is drawn. Made in two halves: terminal.cpp (modes,
// signals, output, size) and input.cpp (keys, escape sequences, lines).
#pragma once

#include <string>
#include <string_view>

inline constexpr int KEY_END = -1;        // standard input has ended
inline constexpr int KEY_INTERRUPT = -2;  // Ctrl-C, Ctrl-\, SIGTERM or SIGHUP arrived

// Takes over the console: signal flags for SIGINT, SIGQUIT, SIGTERM and SIGHUP, and on a
// terminal its own echo, line editing and flow control off until console_restore, mouse
// reports off. While a key or line is awaited, a resized terminal gets the whole screen
// again (a one-line notice instead while it is smaller than 80 x 24, and no key is read
// until it grows), and Ctrl-Z hands the terminal back before the process stops and takes
// it again, redrawn, when it continues (after a stop from outside too). A terminal of 24 rows shows the 24 screen rows that
// hold the cursor. Where the locale's character set is not UTF-8, frames and glyphs are
// drawn in ASCII. Gives false with *problem set, changing nothing, when the terminal drawn
// on is smaller than 80 x 24 at the start, or TERM is unset, empty or "dumb".
bool console_start(std::string* problem);

// Writes UTF-8 text to the console; each "\n" goes to the screen as carriage return and
// line feed.
void console_write(std::string_view utf8);

// One key without echo, as a byte; KEY_END (also for Ctrl-D) or KEY_INTERRUPT. Escape
// sequences are no keys (their rest may come up to 200 ms after the Esc), nor is Esc with
// the key behind it; an Esc with nothing behind it for 200 ms is passed over. From a pipe
// or file the key is the first character of the next line, and the line is consumed.
int console_key();

// One line typed with echo at the cursor (printable characters up to limit, Backspace,
// Enter); the text without its end. A character beyond the limit rings the bell and is
// dropped, as is the part of a piped line beyond it. Gives 0, KEY_END (the end of input, or
// Ctrl-D on an empty line, before any Enter) or KEY_INTERRUPT.
int console_line(std::string* line, size_t limit);

// During a long task: draws the screen on the terminal when the last drawing is more than
// a tenth of a second old (or the terminal was resized or continued), so its progress shows.
void console_update();

// The next drawing sends the whole screen, not only what changed (for the redraw option:
// the terminal may show what other programs wrote on it).
void console_repaint();

// A fatal message: on standard error, ended by a line end. While the screen is drawn it is
// written there as console text instead, and on standard error as well when that is not
// the terminal drawn on.
void console_fatal(std::string_view utf8);

// The bell character on standard error.
void console_bell();

// True once one of the handled signals has arrived; the reason names it.
bool console_interrupted();
const char* console_interrupt_reason();

// Draws the screen a last time and hands the terminal back as it was found (modes,
// cursor shown, attributes reset, cursor below the drawing). Safe to call more than once.
void console_restore();

// Restores the console and ends the program with the status.
[[noreturn]] void program_end(int status);

// Opens /dev/null on each of standard input, output and error that is closed,
// before anything else is opened: a file the program opens later (an archive,
// a lock, the target) could otherwise take descriptor 1 and receive the
// program's messages.
void standard_streams_open();
