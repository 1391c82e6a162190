// The archiver's --help and --version texts and the hint for an unknown option.
#include "archiver/frontend/usage.h"

#include <cstdio>
#include <string>

namespace {

// Holds the fixed help and version texts and turns bad options into one-line hints on stderr. The
// two texts go to stdout without their write results being looked at, so a caller prints first and
// then takes the exit status from usage_status, which flushes the stream and finds failures of
// either step. The hint printers return nothing: main returns 1 itself after calling one. Where an
// argument can hold arbitrary bytes, it is copied with its control characters replaced before it
// reaches the terminal. No state is shared but the standard streams themselves.
constexpr const char USAGE[] =
    "Usage: kobwex [COMMAND [ARCHIVE [FILE...]]]\n"
    "       kobwex OPTION... COMMAND ARCHIVE [FILE...]   (a batch run, below)\n"
    "       kobwex -h | --help | --version\n"
    "\n"
    "Lists, tests, extracts, deletes and adds the entries of a WEX archive; each\n"
    "file is stored, packed, squeezed or crunched, whichever is smallest. What the\n"
    "command line leaves out is asked for; then kobwex asks for commands at its\n"
    "prompt until Q. An ARCHIVE without a '.' gets .WEX.\n"
    "\n"
    "Commands (one letter, in any case; a word or another letter is refused):\n"
    "  A [PATTERN...]  extract all entries (asks for an output folder); in a batch\n"
    "                  run, with patterns, every entry matching any of them\n"
    "  D PATTERN...    delete every entry matching any PATTERN\n"
    "  L               list the entries\n"
    "  N               go on with another archive (at the prompt)\n"
    "  Q               quit\n"
    "  T               test every entry's checksum\n"
    "  U FILE...       add files, and folders with all their files, or replace\n"
    "                  the entries of the same names\n"
    "  X NAME...       extract the first entry matching NAME; with several names,\n"
    "                  every entry matching any of them (in a batch run the first\n"
    "                  match of each)\n"
    "  Z FILE...       as U, quietly, then end\n"
    "  ?               show the commands (at the prompt)\n"
    "In patterns ? stands for one character, * for the rest of the name or of\n"
    "the extension.\n"
    "\n"
    "For scripts (options stand before the command; each makes a batch run,\n"
    "but -j and --codepage):\n"
    "  -b              batch run: the one command, no banner, no prompt, nothing\n"
    "                  read from standard input; messages go to standard error,\n"
    "                  the listing and the test report to standard output\n"
    "  -o              overwrite existing files when extracting\n"
    "  -n              never overwrite (the default of batch runs); each file left\n"
    "                  is reported and the status is 1\n"
    "  -d FOLDER       extract into FOLDER (made when missing)\n"
    "  -p              extract the restored bytes to standard output, nothing else\n"
    "  --json          L as one JSON document\n"
    "  -j              U and Z store each file under its last component alone\n"
    "  --codepage N    the DOS code page of entry names: 437 (default), 850, 866\n"
    "  ARCHIVE -       L, T, A, X read the archive from standard input; U, Z write\n"
    "                  a new archive to standard output (never a terminal)\n"
    "A batch run that meets an old backup stops with status 1 and names it.\n"
    "\n"
    "Names:\n"
    "  Arguments are upper-cased and split at blanks: a name with a blank is cut\n"
    "  (\"my notes.txt\" gives MY and NOTES.TXT). Entry names hold at most 12\n"
    "  characters, their folders included (SUB\\FILE.TXT); a longer name is\n"
    "  refused, never cut: add it from inside its folder, or with -j, which\n"
    "  stores each file under its last component. Names are made plain (./A and\n"
    "  SUB/../A are A); a file named with \"..\", a root or a drive is stored\n"
    "  without those leading parts, with a notice. The file read is the one\n"
    "  named, by its spelling; two files that come to one entry name are both\n"
    "  named and the second is not added. Names are stored in the DOS code page\n"
    "  (437, or --codepage 850 or 866) and shown as UTF-8; a name with a\n"
    "  character the code page lacks is refused. Archive names hold at most 99\n"
    "  characters, names typed at the prompt 19, an output folder asked for 63;\n"
    "  files and archives stay below 2 GiB. Extraction makes the folders an entry\n"
    "  names, never follows a symbolic link and never writes outside the current\n"
    "  or chosen folder.\n"
    "\n"
    "Examples:\n"
    "  kobwex -b l work | grep TXT        list without the prompt\n"
    "  kobwex -o -d out a work            extract everything into out/, replacing\n"
    "  kobwex -p x work notes.txt | less  read one entry\n"
    "  kobwex z - notes.txt | ssh host 'kobwex -d in a -'\n"
    "\n"
    "Exit status:\n"
    "  0  every command succeeded\n"
    "  1  a command reported a failure: errors found by T, a file not added, a\n"
    "     name that did not fit, no entry matching, an entry not extracted or\n"
    "     failing its check, a fatal stop, an archive another run is writing,\n"
    "     a usage error\n"
    "\n"
    "Options: -h, --help this text; --version the version; -- ends the options\n"
    "(a file named --x is given as -- --x); --threads N packs U and Z, and\n"
    "extracts A and X, with N threads (default: one a CPU). See kobwex(1).\n";

}  // namespace

// The text goes out through fputs, not as a printf format, so a percent sign added to it later
// would print as it stands. fputs adds no newline, which is why the text ends with its own.
void print_usage() { std::fputs(USAGE, stdout); }

void print_version() { std::fputs("kobwex 1.0\n", stdout); }

// The argument is echoed as typed apart from control bytes, each of which becomes one '?', so the
// length stays the same: "--a", an escape byte and "[2J" are shown as "--a?[2J". An escape
// sequence in it therefore can't move the cursor or split the message over lines.
void print_unknown_option(const char* option) {
  std::string shown;
  for (const char* p = option; *p != '\0'; ++p) {
    // Without the cast, a platform where char is signed would see bytes from 0x80 up as negative,
    // so below 0x20, and a UTF-8 name would come out as question marks: 0xC3 would compare as -61.
    const unsigned char c = static_cast<unsigned char>(*p);
    shown += (c < 0x20 || c == 0x7F) ? '?' : *p;
  }
  std::fprintf(stderr, "kobwex: unknown option %s (kobwex --help shows the usage)\n",
               shown.c_str());
}

// The option is printed unfiltered: main calls this only after an exact match with "--json" or
// "--codepage", so it can hold no control character.
void print_misplaced_option(const char* option) {
  std::fprintf(stderr,
               "kobwex: %s stands before the command letter (kobwex --help shows the usage)\n",
               option);
}

// A null value means the option was the last thing taken: main passes null when take_batch_option
// did not move its index on, and otherwise the argument the index stopped at.
void print_bad_option_value(const char* option, const char* value) {
  // Made a string so that the contents are compared, not two pointers. The result only picks the
  // example shown when the value is missing.
  const bool folder = std::string(option) == "-d";
  if (value == nullptr) {
    std::fprintf(stderr, "kobwex: %s needs a value: %s (kobwex --help shows the usage)\n", option,
                 folder ? "-d FOLDER" : "--codepage 437, 850 or 866");
    return;
  }
  std::string shown;
  // The value is user text, so it gets the same replacement as an unknown option; an empty value
  // skips the loop and prints as nothing.
  for (const char* p = value; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    shown += (c < 0x20 || c == 0x7F) ? '?' : *p;
  }
  std::fprintf(stderr,
               "kobwex: %s %s: no such code page; it is 437, 850 or 866 (kobwex --help shows "
               "the usage)\n",
               option, shown.c_str());
}

// Call it after the printing, since it judges what was written to stdout so far. Both checks are
// needed: a short text may sit in the buffer and fail only at the flush, while a write that failed
// earlier can leave nothing to flush and show only in the stream's error flag.
int usage_status() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  // Goes to stderr because stdout is the stream that just failed.
  std::fputs("kobwex: cannot write to standard output\n", stderr);
  return 1;
}
