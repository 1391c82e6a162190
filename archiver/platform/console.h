// Keyboard input of the archiver: whole lines, and the one-key question.
// Standard output is flushed before every read so that prompts show first.
#pragma once

#include <cstdio>

#include "archiver/platform/file.h"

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

// Where prompts and questions go: standard output, or the controlling
// terminal when standard input is one and standard output is not (a listing
// piped on), so that a prompt is never lost in a pipe. Decided at the first call.
std::FILE* console_prompts();

// For batch runs: from here on standard output's stream writes to standard
// error, and the command's own output (a listing, a test report, restored
// bytes) goes to console_results(), which keeps the original standard output.
void console_messages_to_error();

// The stream of the command's own output: standard output, unless
// console_messages_to_error moved it.
std::FILE* console_results();

// The command's own output as a File, for restored bytes written in bulk (its
// stream flushed first); null when it cannot be had.
File* console_results_file();

// True when the locale (LC_ALL, LC_CTYPE, LANG, as the C library reads them)
// takes UTF-8; else what is printed should be ASCII.
bool console_takes_utf8();

// True when standard input, or the command's own output, is a terminal: no
// place to read an archive from or to write one to.
bool console_input_is_terminal();
bool console_results_are_terminal();

// Standard input as a File: an archive read from a pipe. Null when it cannot be had.
File* console_input_file();

// A scratch file without a name (in $TMPDIR, else /tmp), open for reading and
// writing, gone when closed: where an archive for standard output is made,
// since its headers are written over once their data is in. Null when none
// can be made.
File* console_scratch_file();
