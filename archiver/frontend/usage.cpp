// The archiver's --help and --version texts and the hint for an unknown option.
#include "archiver/frontend/usage.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char USAGE[] =
    "Usage: kobwex [COMMAND [ARCHIVE [FILE...]]]\n"
    "       kobwex -h | --help | --version\n"
    "\n"
    "Lists, tests, extracts, deletes and adds the entries of a WEX archive; each\n"
    "file is stored, packed, squeezed or crunched, whichever is smallest. What the\n"
    "command line leaves out is asked for; then kobwex asks for commands at its\n"
    "prompt until Q. An ARCHIVE without a '.' gets .WEX.\n"
    "\n"
    "Commands (only the first letter counts, in any case):\n"
    "  A               extract all entries (asks for an output folder)\n"
    "  D PATTERN...    delete every entry matching any PATTERN\n"
    "  L               list the entries\n"
    "  N               go on with another archive (at the prompt)\n"
    "  Q               quit\n"
    "  T               test every entry's checksum\n"
    "  U FILE...       add files, and folders with all their files, or replace\n"
    "                  the entries of the same names\n"
    "  X NAME...       extract the first entry matching NAME; with several names,\n"
    "                  every entry matching any of them\n"
    "  Z FILE...       as U, quietly, then end\n"
    "  ?               show the commands (at the prompt)\n"
    "In patterns ? stands for one character, * for the rest of the name or of\n"
    "the extension.\n"
    "\n"
    "Names:\n"
    "  Arguments are upper-cased and split at blanks: a name with a blank is cut\n"
    "  (\"my notes.txt\" gives MY and NOTES.TXT). Entry names hold at most 12\n"
    "  characters, their folders included (SUB\\FILE.TXT); a longer name is\n"
    "  refused, never cut. A file named with \"..\", a root or a drive is stored\n"
    "  without those leading parts, with a notice. Archive names hold at most 99\n"
    "  characters, file names 19, an output folder 63; files and archives stay\n"
    "  below 2 GiB. Extraction makes the folders an entry names, never follows a\n"
    "  symbolic link and never writes outside the current or chosen folder.\n"
    "\n"
    "Exit status:\n"
    "  0  every command succeeded\n"
    "  1  a command reported a failure: errors found by T, a file not added, a\n"
    "     name that did not fit, no entry matching, an entry not extracted or\n"
    "     failing its check, a fatal stop, an archive another run is writing\n"
    "\n"
    "Options: -h, --help this text; --version the version; -- ends the options\n"
    "(a file named --x is given as -- --x); --threads N packs U and Z with N\n"
    "threads (default: one a CPU). See kobwex(1).\n";

}  // namespace

void print_usage() { std::fputs(USAGE, stdout); }

void print_version() { std::fputs("kobwex 1.0\n", stdout); }

void print_unknown_option(const char* option) {
  std::string shown;
  for (const char* p = option; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    shown += (c < 0x20 || c == 0x7F) ? '?' : *p;
  }
  std::fprintf(stderr, "kobwex: unknown option %s (kobwex --help shows the usage)\n",
               shown.c_str());
}

int usage_status() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fputs("kobwex: cannot write to standard output\n", stderr);
  return 1;
}
