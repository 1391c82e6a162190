// The archiver's run state and the answers read from the keyboard.
#include "archiver/common/run_state.h"

#include <cstdio>

#include "archiver/platform/console.h"

// Holds the state that the archiver's operations share and puts its questions to the user. A batch
// run settles them without reading input; otherwise they go to the prompt stream and are answered
// by a line from the keyboard. The names are C strings in fixed buffers, so each size includes the
// terminating zero.
char archive_name[ARCHIVE_NAME_SIZE];
char backup_name[ARCHIVE_NAME_SIZE];
char file_name[FILE_NAME_SIZE];
char output_directory[OUTPUT_DIRECTORY_SIZE];
bool use_output_directory = false;
bool run_failed = false;
RunOptions run_options;

char upcase_letter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void upcase(char* s) {
  for (; *s != '\0'; ++s) *s = upcase_letter(*s);
}

bool read_answer_line(char* line, int size) {
  return console_read_line(line, size) != LineStatus::end;
}

std::FILE* question_stream() { return run_options.batch ? stdout : console_prompts(); }

bool ask_overwrite(const char* shown_path) {
  if (run_options.batch) {
    // Anything but yes is a no here, the default "ask" included.
    const bool yes = run_options.overwrite == Overwrite::yes;
    std::printf("WARNING: File %s already exists!  Overwrite it (y/n)? %s\n", shown_path,
                yes ? "y (-o)" : "n (-n)");
    return yes;
  }
  std::fprintf(question_stream(), "WARNING: File %s already exists!", shown_path);
  return ask_yes_no("  Overwrite it (y/n)? ");
}

bool ask_yes_no(const char* prompt) {
  char line[8];
  // No option answers it: a batch run reads no answer.
  if (run_options.batch) {
    std::printf("%s\n", prompt);
    return false;
  }
  std::FILE* to = question_stream();
  for (;;) {
    std::fprintf(to, "%s", prompt);
    // Without this exit the end of input would repeat the prompt forever. An empty line merely
    // asks again.
    if (!read_answer_line(line, sizeof line)) {
      std::fprintf(to, "\n");
      return false;
    }
    char c = line[0];
    if (c == 'y' || c == 'Y') return true;
    if (c == 'n' || c == 'N') return false;
  }
}
