// The archiver's entry: start-up from the command line, the banner, the
// prompt loop, and the questions for archive, file and directory names.
#include "archiver/frontend/command_loop.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/common/codepage.h"
#include "archiver/common/entry_name.h"
#include "archiver/common/fatal.h"
#include "archiver/frontend/operations.h"
#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"
#include "archiver/platform/console.h"

namespace {

constexpr int LINE_SIZE = 512;  // an answer line; longer lines are read in part

constexpr const char BOX_TOP_LEFT[] = "\u2554";
constexpr const char BOX_TOP_RIGHT[] = "\u2557";
constexpr const char BOX_BOTTOM_LEFT[] = "\u255a";
constexpr const char BOX_BOTTOM_RIGHT[] = "\u255d";
constexpr const char BOX_HORIZONTAL[] = "\u2550";
constexpr const char BOX_VERTICAL[] = "\u2551";

constexpr int BANNER_INNER = 60;
constexpr const char* BANNER_LINES[] = {
    "  KOBWEX 1.0: KOB version of WEX, compatible with WEX 4.3   ",
    "  Lists, tests, extracts, deletes and adds archive entries, ",
    "  stored, packed, squeezed or crunched, whichever is least. ",
    "  Type ? at the prompt for the commands, q to quit.         ",
};
constexpr int OPTIONS_INNER = 41;

constexpr bool all_of_width(const char* const* lines, int count, int width) {
  for (int i = 0; i < count; ++i) {
    int n = 0;
    while (lines[i][n] != '\0') ++n;
    if (n != width) return false;
  }
  return true;
}
static_assert(all_of_width(BANNER_LINES, 4, BANNER_INNER));
constexpr const char* OPTION_LINES[] = {
    " Options:                                ",
    "    a   = extract ALL files              ",
    "    d   = delete files from archive      ",
    "    l   = list files in archive          ",
    "    n   = new archive                    ",
    "    q   = quit                           ",
    "    t   = test archive integrity         ",
    "    u   = add/update files to/in archive ",
    "    x   = extract ONE file               ",
};
static_assert(all_of_width(OPTION_LINES, 9, OPTIONS_INNER));

// The command line as DOS gives it: the arguments split at blanks and tabs,
// upper-cased; and the same words as typed, for the host names of the files to add.
std::vector<std::string> arguments;
std::vector<std::string> typed_arguments;
// The file name last typed at the prompt, as typed.
std::string typed_file_name;

// Where the terminal takes no UTF-8 the boxes are drawn with + - |.
const char* box(const char* glyph, const char* ascii) { return ascii_output ? ascii : glyph; }

void print_rule(const char* left, const char* right, int inner) {
  std::fputs(left, stdout);
  for (int i = 0; i < inner; ++i) std::fputs(box(BOX_HORIZONTAL, "-"), stdout);
  std::fputs(right, stdout);
  std::fputs("\n", stdout);
}

void print_box(const char* const* lines, int count, int inner) {
  print_rule(box(BOX_TOP_LEFT, "+"), box(BOX_TOP_RIGHT, "+"), inner);
  for (int i = 0; i < count; ++i) {
    std::printf("%s%s%s\n", box(BOX_VERTICAL, "|"), lines[i], box(BOX_VERTICAL, "|"));
  }
  print_rule(box(BOX_BOTTOM_LEFT, "+"), box(BOX_BOTTOM_RIGHT, "+"), inner);
  std::fputs("\n", stdout);
}

void print_banner() { print_box(BANNER_LINES, 4, BANNER_INNER); }

// Where a name is awaited and the input has ended, nothing more can be done.
[[noreturn]] void end_of_input(const char* what) {
  std::fflush(stdout);
  fatal_abort("End of input while waiting for", what);
}

void report_too_long(const char* what, int max) {
  std::printf("WEX> Name too long: %s holds at most %d characters.\n", what, max);
  note_failure();
}

// Reads an answer line and takes its first word into word (size bytes).
// False when the word does not fit; the end of input ends the program.
bool read_name(const char* what, char* word, int size) {
  char line[LINE_SIZE];
  LineStatus s = console_read_line(line, sizeof line);
  if (s == LineStatus::end) end_of_input(what);
  // A word that runs to the end of a cut line may be longer than it shows.
  if (s == LineStatus::too_long) {
    const char* start = line + std::strspn(line, " \t");
    if (start[std::strcspn(start, " \t")] == '\0') return false;
  }
  return first_word(line, word, size);
}

// Names given or typed go into the archive in DOS form.
void to_dos_separators(char* s) {
  for (; *s != '\0'; ++s) {
    if (*s == '/') *s = '\\';
  }
}

// Takes a file name from the command line; false when it does not fit.
bool take_file_name_argument(const std::string& arg) {
  if (arg.size() >= static_cast<size_t>(FILE_NAME_SIZE)) {
    report_too_long("a file name", FILE_NAME_SIZE - 1);
    return false;
  }
  std::memcpy(file_name, arg.c_str(), arg.size() + 1);
  to_dos_separators(file_name);
  return true;
}

// file_name for D, U, Z and X: the third argument for the first command, else asked.
void obtain_file_name(bool first_command) {
  if (first_command && arguments.size() >= 3 && take_file_name_argument(arguments[2])) return;
  ask_file_name();
}

// More than one file name or pattern on the command line (the first command
// only): the third argument on, in DOS form.
bool several_names(bool first_command) { return first_command && arguments.size() > 3; }

// A pattern made plain and spelt in the code page. One that the code page
// cannot spell matches no entry: it is reported as not found, by its own
// spelling and with the reason, and false is returned.
bool spelt_pattern(const std::string& given, std::string* pattern) {
  std::string why;
  if (plain_pattern(given, pattern, &why)) return true;
  std::printf("File not found: %s: %s\n", shown(given.c_str()).text, shown(why.c_str()).text);
  note_failure();
  return false;
}

// The patterns given for A, X and D that can match an entry. Empty when
// every one given was refused (the command then has nothing to do).
std::vector<std::string> patterns_given() {
  std::vector<std::string> names;
  for (auto n = arguments.begin() + 2; n < arguments.end(); ++n) {
    std::string pattern;
    if (spelt_pattern(*n, &pattern)) names.push_back(pattern);
  }
  return names;
}

// The files given for U and Z, as typed.
std::vector<std::string> files_given() {
  return std::vector<std::string>(typed_arguments.begin() + 2, typed_arguments.end());
}

// file_name as a pattern, made plain and spelt in the code page; false (and
// reported) when it can match no entry.
bool plain_file_name() {
  std::string p;
  if (!spelt_pattern(file_name, &p)) return false;
  std::memcpy(file_name, p.c_str(), p.size() + 1);
  return true;
}

void carry_out(char command, bool first_command, bool from_prompt) {
  switch (command) {
    case '?':
      show_options();
      break;
    case 'A':
      ask_output_directory();
      extract_files(false, file_name);
      break;
    case 'D':
      if (several_names(first_command)) {
        const std::vector<std::string> names = patterns_given();
        if (!names.empty()) delete_files(names);
        break;
      }
      obtain_file_name(first_command);
      if (plain_file_name()) delete_files(file_name);
      break;
    case 'L':
      list_archive();
      break;
    case 'N':
      ask_archive_name();
      break;
    case 'T':
      test_archive();
      break;
    case 'U':
    case 'Z':
      // A path of any length: only the stored name must fit.
      if (first_command && arguments.size() >= 3) {
        update_archive(files_given());
        break;
      }
      ask_file_name();
      update_archive(std::vector<std::string>{typed_file_name});
      break;
    case 'X':
      if (several_names(first_command)) {
        const std::vector<std::string> names = patterns_given();
        if (!names.empty()) extract_matching(names);  // use_output_directory keeps its value
        break;
      }
      if (first_command && arguments.size() >= 3 && take_file_name_argument(arguments[2])) {
        // use_output_directory keeps its value
      } else {
        ask_file_name();
        ask_output_directory();
      }
      if (plain_file_name()) extract_files(true, file_name);
      break;
    default:
      if (from_prompt) std::printf("WEX> Invalid option\n");
      break;
  }
}

void split_arguments(int argc, char** argv) {
  arguments.clear();
  typed_arguments.clear();
  for (int i = 1; i < argc; ++i) {
    std::string word;
    for (const char* p = argv[i];; ++p) {
      if (*p == '\0' || *p == ' ' || *p == '\t') {
        if (!word.empty()) {
          typed_arguments.push_back(word);
          upcase(word.data());
          arguments.push_back(word);
        }
        word.clear();
        if (*p == '\0') break;
      } else {
        word.push_back(*p);
      }
    }
  }
}

// Output that could not be written is a failure too: a listing cut short on
// a full disk is no success.
int exit_status() {
  std::FILE* results = console_results();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fflush(results) != 0 ||
      std::ferror(results)) {
    fatal_abort("Standard output: ", "Write fail (disk full?)");
  }
  return run_failed ? 1 : 0;
}

// The command letters: those of the options box, and Z.
bool is_command(const std::string& arg) {
  return arg.size() == 1 && arg[0] != '\0' && std::strchr("?ADLNQTUXZ", arg[0]) != nullptr;
}

int usage_error(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "kobwex: %s (kobwex --help)\n", text.c_str());
  return 1;
}

// A batch run: the command of the command line carried out, nothing asked.
int run_batch() {
  console_messages_to_error();
  if (arguments.empty()) return usage_error("a batch run needs a command");
  const char command = arguments[0][0];
  const std::string letter(1, command);
  if (command == 'N' || command == '?') return usage_error(letter + " is a command of the prompt");
  if (command == 'Q') return exit_status();
  if ((run_options.to_standard_output || run_options.output_folder != nullptr) && command != 'A' &&
      command != 'X') {
    return usage_error(std::string(run_options.to_standard_output ? "-p" : "-d") +
                       " goes with A or X");
  }
  if (run_options.json && command != 'L') return usage_error("--json goes with L");
  if (run_options.to_standard_output && run_options.output_folder != nullptr) {
    return usage_error("-p and -d do not go together: -p writes to standard output");
  }
  if (arguments.size() < 2) return usage_error(letter + " needs an archive name");
  if (arguments[1] == "-") {
    if (command == 'D') return usage_error("D cannot delete from standard input (-)");
    // An archive's bytes are no text for a terminal, nor typed at one.
    const bool writes = command == 'U' || command == 'Z';
    if (writes && console_results_are_terminal()) {
      return usage_error("no archive to a terminal: redirect standard output");
    }
    if (!writes && console_input_is_terminal()) {
      return usage_error("no archive from a terminal: redirect standard input");
    }
    std::strcpy(archive_name, "-");  // no ".WEX", no backup
    backup_name[0] = '\0';
  } else if (!derive_names(arguments[1].c_str(), archive_name, backup_name)) {
    report_too_long("an archive name", ARCHIVE_NAME_SIZE - 1);
    return exit_status();
  }
  const bool names_given = arguments.size() > 2;
  if (!names_given && command != 'A' && command != 'L' && command != 'T') {
    return usage_error(letter + " needs a file name or pattern");
  }
  const bool by_pattern = command == 'A' || command == 'X' || command == 'D';
  const std::vector<std::string> names = by_pattern ? patterns_given() : files_given();
  // Every pattern refused: A must not take that for "every entry".
  if (by_pattern && names_given && names.empty()) return exit_status();
  switch (command) {
    case 'A':
      if (names.empty()) {
        extract_files(false, file_name);
      } else {
        extract_matching(names);
      }
      break;
    case 'X':
      extract_first_matches(names);
      break;
    case 'D':
      delete_files(names);
      break;
    case 'U':
    case 'Z':
      update_archive(names);
      break;
    case 'L':
      list_archive();
      break;
    case 'T':
      test_archive();
      break;
  }
  return exit_status();
}

}  // namespace

char command_of_line(const char* line) { return line[0]; }

bool first_word(const char* line, char* word, int size) {
  while (*line == ' ' || *line == '\t') ++line;
  size_t len = std::strcspn(line, " \t");
  if (len >= static_cast<size_t>(size)) {
    word[0] = '\0';
    return false;
  }
  std::memcpy(word, line, len);
  word[len] = '\0';
  return true;
}

bool derive_names(const char* given, char* archive, char* backup) {
  const size_t len = std::strlen(given);
  // Only the last component's '.' counts, the first of them.
  const char* base = given;
  for (const char* p = given; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  const char* dot = std::strchr(base, '.');
  const size_t archive_len = dot == nullptr ? len + 4 : len;
  const size_t stem_len = dot == nullptr ? len : static_cast<size_t>(dot - given);
  if (archive_len >= static_cast<size_t>(ARCHIVE_NAME_SIZE) ||
      stem_len + 4 >= static_cast<size_t>(ARCHIVE_NAME_SIZE)) {
    return false;
  }
  std::memmove(archive, given, len + 1);
  if (dot == nullptr) std::memcpy(archive + len, ".WEX", 5);
  std::memcpy(backup, archive, stem_len);
  std::memcpy(backup + stem_len, ".BAK", 5);
  return true;
}

bool complete_output_directory(const char* answer, char* dir) {
  const size_t len = std::strlen(answer);
  const char* suffix = "";
  if (len >= 1 && answer[len - 1] != '\\') {
    suffix = "\\";
  }
  if (len + std::strlen(suffix) >= static_cast<size_t>(OUTPUT_DIRECTORY_SIZE)) return false;
  std::memmove(dir, answer, len);
  std::strcpy(dir + len, suffix);
  return true;
}

void show_options() { print_box(OPTION_LINES, 9, OPTIONS_INNER); }

void ask_archive_name() {
  for (;;) {
    std::fprintf(console_prompts(), "Enter Archive file name: ");
    char word[ARCHIVE_NAME_SIZE];
    if (read_name("the archive name", word, sizeof word) &&
        derive_names(word, archive_name, backup_name)) {
      return;
    }
    report_too_long("an archive name", ARCHIVE_NAME_SIZE - 1);
  }
}

void ask_file_name() {
  for (;;) {
    std::fprintf(console_prompts(), "Enter filename: ");
    if (read_name("a file name", file_name, FILE_NAME_SIZE)) break;
    report_too_long("a file name", FILE_NAME_SIZE - 1);
  }
  typed_file_name = file_name;
  upcase(file_name);
  to_dos_separators(file_name);
}

void ask_output_directory() {
  use_output_directory = false;
  std::fprintf(console_prompts(), "WEX> Output to another drive/directory (Y/N)? ");
  int key = console_read_key();
  if (key == 'y' || key == 'Y') use_output_directory = true;
  std::fprintf(console_prompts(), "\n");
  if (!use_output_directory) return;
  for (;;) {
    std::fprintf(console_prompts(), "\nWEX> Enter drive/directory: ");
    char word[OUTPUT_DIRECTORY_SIZE];
    if (read_name("a drive/directory", word, sizeof word) &&
        complete_output_directory(word, output_directory)) {
      return;
    }
    report_too_long("a drive/directory", OUTPUT_DIRECTORY_SIZE - 1);
  }
}

int command_loop_main(int argc, char** argv) {
  ascii_output = !console_takes_utf8();
  split_arguments(argc, argv);
  // A word taken by its first letter would do what was never asked.
  if (!arguments.empty() && !is_command(arguments[0])) {
    std::fprintf(stderr,
                 "Unknown command: %s (a command is one letter of the options box, or Z; "
                 "kobwex --help)\n",
                 shown(arguments[0].c_str()).text);
    return 1;
  }
  // The archive "-" is standard input or output: nothing can be asked there.
  if (arguments.size() >= 2 && arguments[1] == "-") run_options.batch = true;
  if (run_options.batch) return run_batch();
  char command = arguments.empty() ? '\0' : arguments[0][0];
  bool have_archive = false;
  if (arguments.size() >= 2) {
    have_archive = derive_names(arguments[1].c_str(), archive_name, backup_name);
    if (!have_archive) report_too_long("an archive name", ARCHIVE_NAME_SIZE - 1);
  }
  if (!have_archive) ask_archive_name();
  if (command != 'Z') {
    print_banner();
    std::printf("WEX> Processing archive: %s\n", shown(archive_name).text);
  }
  bool first_command = true;
  bool from_prompt = false;
  for (;;) {
    if (command == 'Q') return exit_status();
    carry_out(command, first_command, from_prompt);
    if (command == 'Z') {
      std::fflush(stdout);
      return exit_status();
    }
    std::fprintf(console_prompts(), "\nWEX[%s]> Enter command (? for options): ",
                 shown(archive_name).text);
    char line[LINE_SIZE];
    if (console_read_line(line, sizeof line) == LineStatus::end) {
      std::fprintf(console_prompts(), "\n");  // the end of input quits like Q
      std::fflush(stdout);
      return exit_status();
    }
    command = upcase_letter(command_of_line(line));
    first_command = false;
    from_prompt = true;
  }
}

OptionTaken take_batch_option(int argc, char** argv, int* i) {
  RunOptions& o = run_options;
  const std::string arg = argv[*i];
  if (arg == "-b") {
  } else if (arg == "-o") {
    o.overwrite = Overwrite::yes;
  } else if (arg == "-n") {
    o.overwrite = Overwrite::no;
  } else if (arg == "-p") {
    o.to_standard_output = true;
  } else if (arg == "-j") {
    o.last_component = true;  // no batch run of its own
    return OptionTaken::yes;
  } else if (arg == "--json") {
    o.json = true;
  } else if (arg == "-d" || arg == "--codepage") {
    if (*i + 1 >= argc || argv[*i + 1][0] == '\0') return OptionTaken::bad;
    const char* value = argv[++*i];
    if (arg == "--codepage") {
      return select_code_page(value) ? OptionTaken::yes : OptionTaken::bad;  // nor this
    } else {
      static std::string folder;
      folder = value;
      if (folder.back() != '/') folder += '/';
      o.output_folder = folder.c_str();
    }
  } else {
    return OptionTaken::no;
  }
  o.batch = true;
  return OptionTaken::yes;
}
