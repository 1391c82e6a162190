// The archiver's run state and the answers read from the keyboard.
#include "archiver/common/run_state.h"

#include <cstdio>

#include "archiver/platform/console.h"

char archive_name[ARCHIVE_NAME_SIZE];
char backup_name[ARCHIVE_NAME_SIZE];
char file_name[FILE_NAME_SIZE];
char output_directory[OUTPUT_DIRECTORY_SIZE];
bool use_output_directory = false;
bool run_failed = false;

char upcase_letter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void upcase(char* s) {
  for (; *s != '\0'; ++s) *s = upcase_letter(*s);
}

bool read_answer_line(char* line, int size) {
  return console_read_line(line, size) != LineStatus::end;
}

bool ask_yes_no(const char* prompt) {
  char line[8];
  for (;;) {
    std::printf("%s", prompt);
    if (!read_answer_line(line, sizeof line)) {
      std::printf("\n");
      return false;
    }
    char c = line[0];
    if (c == 'y' || c == 'Y') return true;
    if (c == 'n' || c == 'N') return false;
  }
}
