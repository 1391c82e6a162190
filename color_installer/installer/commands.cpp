// The theme commands.
#include "color_installer/installer/commands.h"

#include <cstdio>

#include "color_installer/installer/abort.h"
#include "color_installer/installer/flow.h"
#include "color_installer/installer/matrix.h"
#include "color_installer/installer/theme.h"
#include "color_installer/platform/file.h"

namespace {

constexpr size_t THEME_LIMIT = 1 << 20;  // a theme is a few hundred bytes; this is plenty

// The message quotes the theme's own text, which may hold any byte: control characters
// are shown as '?', so that a theme cannot drive the terminal.
int bad_input(const std::string& what, const std::string& message) {
  std::fprintf(stderr, "kobcolor: %s: %s\n", shown_name(what).c_str(), shown_name(message).c_str());
  return 1;
}

// Finds and opens the file and its matrix; a fatal stop when either fails.
void open_and_search(const std::string& file, bool writable) {
  target_name = file;
  if (target_name.size() > NAME_LIMIT) abort_with("File name longer than 255 characters");
  std::string problem;
  if (!open_target(writable, &problem)) abort_with(problem);
  if (!find_matrix(&problem, false))
    abort_with(problem.empty() ? "Cannot find KOB color matrix" : "Cannot find KOB color matrix: " + problem);
}

}  // namespace

int show_theme(const std::string& file) {
  open_and_search(file, false);
  target_close(&target_file);
  std::string text = theme_show(shown_name(candidate_path), matrix_position);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fputs("kobcolor: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

int change_theme(const std::string& theme, const std::vector<std::string>& sets, const std::string& file) {
  std::vector<ThemeChange> changes;
  if (!theme.empty()) {
    std::string text;
    int error = 0;
    if (!read_whole(theme, THEME_LIMIT, &text, &error))
      return bad_input(theme, "cannot read the theme: " + system_reason(error));
    ThemeError bad;
    if (!theme_parse(text, &changes, &bad))
      return bad_input(theme, "line " + std::to_string(bad.line) + ": " + bad.message);
  }
  for (const std::string& set : sets) {
    ThemeChange change;
    std::string message;
    if (set.find('\n') != std::string::npos || !theme_parse_line(set, &change, &message) || change.element < 0)
      return bad_input("--set " + set, message.empty() ? "expected N=FG,BG or stack-use=on|off" : message);
    changes.push_back(change);
  }
  open_and_search(file, true);
  // Found along PATH or in another case: the file about to change is named, as the full
  // screen names it.
  if (candidate_path != target_name) std::fprintf(stderr, "kobcolor: using %s\n", shown_name(candidate_path).c_str());
  theme_apply(changes);
  if (!block_unchanged()) abort_with("KOB file changed since the search, nothing written");
  if (!write_block()) abort_with(write_failure());
  if (!target_close(&target_file)) abort_with("Unable to write to file");
  return 0;
}
