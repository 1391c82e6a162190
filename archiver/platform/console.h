// Keyboard input of the archiver: whole lines, and the one-key question.
// Standard output is flushed before every read so that prompts show first.
#pragma once

enum class LineStatus {
  ok,        // a line (possibly empty) was read
  too_long,  // the line did not fit: line holds its first size-1 bytes, the rest was consumed
  end,       // standard input ended before a line began
};

// Reads one line of standard input into line (size > 0), without its newline
// and 0-terminated. The terminal's own line editing and echo apply.
LineStatus console_read_line(char* line, int size);

// One key: on a terminal a single keypress without echo (raw mode, restored at
// once, also on Ctrl-C); otherwise the first character of the next line, the
// line consumed (0 for an empty line). -1 at the end of input.
int console_read_key();

// Opens /dev/null on each of standard input, output and error that is closed,
// before anything else is opened: a file the program opens later (an archive,
// a lock, the target) could otherwise take descriptor 1 and receive the
// program's messages.
void standard_streams_open();
