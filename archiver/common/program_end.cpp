// The two ways a run ends early. The fuzz build replaces this file with one
// whose stops throw, so that one process can run input after input.
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

#include "archiver/common/fatal.h"
#include "archiver/common/shown_name.h"
#include "archiver/platform/console.h"       // console_results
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

// The system's reason for a stop that a failed call caused (the texts that
// say "Cannot" or "Write fail"), empty for the others: their errno would be
// left over from a call that did not fail.
std::string reason_of(const char* first, const char* second, int err) {
  if (err == 0) return std::string();
  const std::string text = std::string(first) + second;
  if (text.find("Cannot ") == std::string::npos && text.find("Write fail") == std::string::npos) {
    return std::string();
  }
  const std::string reason = std::strerror(err);
  if (text.find(reason) != std::string::npos) return std::string();  // said already
  return ": " + reason;
}

}  // namespace

void fatal_abort(const char* first, const char* second) {
  const int err = errno;
  output_remove_pending();
  // The rows a batch listing has made so far stay the command's output.
  std::fflush(console_results());
  std::fflush(stdout);
  const ShownName a = stop_text(first);
  const ShownName b = stop_text(second);
  std::string line = std::string("\nABORT: ") + a.text + " " + b.text;
  // A text that ends its own line ("Stack overflow\n") is not given a second end.
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\n ") == 0) {
    line.pop_back();
  } else {
    line += reason_of(first, second, err) + "\n";
  }
  std::fputs(line.c_str(), stderr);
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
