// The archiver's run state, owned by the command loop and shared with the operations.
#pragma once

#include <cstdio>

constexpr int ARCHIVE_NAME_SIZE = 100;     // at most 99 characters
constexpr int FILE_NAME_SIZE = 20;         // at most 19 characters
constexpr int OUTPUT_DIRECTORY_SIZE = 64;  // at most 63 characters, separator included

extern char archive_name[ARCHIVE_NAME_SIZE];
extern char backup_name[ARCHIVE_NAME_SIZE];
extern char file_name[FILE_NAME_SIZE];
extern char output_directory[OUTPUT_DIRECTORY_SIZE];
extern bool use_output_directory;

// Set by every command that reports a failure (an error counted, a file not
// added or not extracted, nothing matching); the program then ends with status 1.
extern bool run_failed;
inline void note_failure() { run_failed = true; }

// What the command line's options ask for. A batch run (-b, and every
// option below implies it) carries out the one command of the command line
// and ends: no banner, no prompt, no answer read from standard input.
enum class Overwrite { ask, yes, no };
struct RunOptions {
  bool batch = false;
  Overwrite overwrite = Overwrite::ask;  // -o yes, -n no (a batch run's default)
  const char* output_folder = nullptr;   // -d: a host folder for A and X
  bool to_standard_output = false;       // -p: restored bytes to standard output
  bool json = false;                     // --json: L as one JSON document
  bool last_component = false;           // -j: files stored under their last component
};
extern RunOptions run_options;

// Upper-cases the letters a to z in place; every other byte stays.
void upcase(char* s);
char upcase_letter(char c);  // the same for one character

// Reads one answer line from standard input (stdout is flushed first). False at
// the end of input. The line is given without its newline.
bool read_answer_line(char* line, int size);

// Where questions are printed: the prompt stream of an interactive run
// (the terminal when standard output is not one), standard output's stream in
// a batch run.
std::FILE* question_stream();

// The overwrite question for an existing output file: the warning and the
// question, answered by -o or -n in a batch run (the answer then printed).
// True to overwrite.
bool ask_overwrite(const char* shown_path);

// Asks a yes/no question: prints prompt, reads lines until the first character
// upper-cased is Y or N. End of input counts as N.
bool ask_yes_no(const char* prompt);
