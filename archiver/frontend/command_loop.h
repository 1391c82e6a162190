// The archiver's entry: command line, banner, the prompt loop and the
// questions for names, with the rules by which answer lines are read.
#pragma once

// Runs the archiver on its command line; returns the exit status: 1 when a
// command of the run reported a failure, else 0. Fatal stops end the program
// from within, with status 1.
int command_loop_main(int argc, char** argv);

// The command of an answer line: its first character as typed, 0 when empty.
char command_of_line(const char* line);

// The first word of line (leading blanks and tabs skipped, ended by a blank, a
// tab or the end) into word of size bytes. False, with word empty, when the
// word does not fit.
bool first_word(const char* line, char* word, int size);

// Completes a given archive name: ".WEX" appended when its last component
// (behind the last "\" or "/") holds no '.'; the backup name is the name up to
// the first '.' of that component and ".BAK", in the archive's own folder. Both buffers are
// ARCHIVE_NAME_SIZE bytes; false (and neither changed) when a result would
// not fit.
bool derive_names(const char* given, char* archive, char* backup);

// Completes an output-directory answer into dir (OUTPUT_DIRECTORY_SIZE bytes):
// an answer not ending in "\" gets "\" (one character too: there are no
// drive letters), an empty one stays empty. False (dir unchanged) when the
// result would not fit.
bool complete_output_directory(const char* answer, char* dir);

void show_options();
void ask_archive_name();
void ask_file_name();
void ask_output_directory();

// A batch option of the command line at argv[*i] (-b, -o, -n, -p, -j,
// --json, -d DIR, --codepage N), its value taken from the next argument.
enum class OptionTaken { no, yes, bad };
OptionTaken take_batch_option(int argc, char** argv, int* i);
