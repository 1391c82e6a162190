// The colour installer's --help and --version texts and the hint for an unknown option.
// They are written before the console is taken over, as plain standard output.
#include "color_installer/installer/usage.h"

#include <cstdio>
#include <string>

namespace {

// Prints the fixed usage and version texts to standard output and the unknown-option hint to
// standard error. The print functions ignore write errors; usage_status looks for them afterwards
// and gives the exit status, so it has to be called after the printing.
constexpr const char USAGE[] =
    "Usage: kobcolor [KOB_FILE]\n"
    "       kobcolor --show [KOB_FILE]\n"
    "       kobcolor [--load THEME] [--set N=FG,BG ...] [KOB_FILE]\n"
    "       kobcolor -h | --help | --version\n"
    "\n"
    "Installs colour choices into the KOB shell's executable: finds KOB_FILE\n"
    "(default KOB.EXE) as named or in the folders of PATH, finds its 32-byte colour\n"
    "matrix, asks for the kind of monitor, and lets you give each of the 13 screen\n"
    "elements a foreground and a background colour (0-15) on a mock-up of the\n"
    "shell's screen.\n"
    "\n"
    "Keys at the option prompt (in any case):\n"
    "  S  select an element by its number, then type its two colours\n"
    "  U  toggle the shell's stack use\n"
    "  C  draw the whole screen again\n"
    "  X  write the colour matrix into the file and exit\n"
    "  Q  quit without changing the file\n"
    "Ctrl-C, SIGTERM, SIGHUP and the end of input end without writing.\n"
    "\n"
    "Limits: a terminal of at least 80 x 24; a file name of at most 255\n"
    "characters. Only the matrix's 32 bytes are ever written, in place, and only\n"
    "on X.\n"
    "\n"
    "Exit status:\n"
    "  0  saved with X or quit with Q\n"
    "  1  a fatal stop: the file not found or not writable, no colour matrix in\n"
    "     it, a failed write, an interruption, the end of input, a terminal\n"
    "     smaller than 80 x 24 or a TERM of dumb or none\n"
    "\n"
    "Themes, without the full screen: --show prints the colours as lines\n"
    "\"N = FG,BG word HHHH\" and \"stack-use = on|off word HHHH\" (# begins a\n"
    "comment); --load THEME (- for standard input) and --set N=FG,BG (repeatable)\n"
    "write them with every check of X. A bad line writes nothing, status 1.\n"
    "\n"
    "Options: -h, --help this text; --version the version; -- ends the options\n"
    "(a file named --x is given as -- --x). See kobcolor(1).\n";

}  // namespace

void print_usage() { std::fputs(USAGE, stdout); }

void print_version() { std::fputs("kobcolor 1.21\n", stdout); }

void print_unknown_option(const char* option) {
  std::string shown;
  for (const char* p = option; *p != '\0'; ++p) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // characters; unsigned, they stay as they are, so UTF-8 text remains readable.
    const unsigned char c = static_cast<unsigned char>(*p);
    // Control characters become "?", so an escape sequence in the argument is shown and not
    // carried out by the terminal: ESC followed by "[2J" prints as "?[2J".
    shown += (c < 0x20 || c == 0x7F) ? '?' : *p;
  }
  std::fprintf(stderr, "kobcolor: unknown option %s (kobcolor --help shows the usage)\n",
               shown.c_str());
}

int usage_status() {
  // Buffered text may reach its target only at the flush, so a full disk can first show here;
  // ferror adds a failure from an earlier write.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fputs("kobcolor: cannot write to standard output\n", stderr);
  return 1;
}
