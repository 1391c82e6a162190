// The two ways a run ends early. The fuzz build replaces this file with one
// whose stops throw, so that one process can run input after input.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archiver/common/fatal.h"
#include "archiver/common/shown_name.h"
#include "archiver/platform/output_file.h"   // output_remove_pending
#include "archiver/platform/update_guard.h"  // guard_undo

namespace {

// A text of the stop as printed: names in it masked like every printed name,
// the line end that some of the program's own texts close with kept.
ShownName stop_text(const char* text) {
  ShownName s = shown(text);
  const size_t n = std::strlen(s.text);
  if (n > 0 && n == std::strlen(text) && text[n - 1] == '\n') s.text[n - 1] = '\n';
  return s;
}

}  // namespace

void fatal_abort(const char* first, const char* second) {
  output_remove_pending();
  std::fflush(stdout);
  std::fprintf(stderr, "\nABORT: %s %s", stop_text(first).text, stop_text(second).text);
  std::fflush(stderr);
  guard_undo();  // an update in progress: the previous archive back under its own name
  std::_Exit(1);
}

void end_program(int status) {
  output_remove_pending();
  std::fflush(stdout);
  guard_undo();
  std::exit(status);
}
