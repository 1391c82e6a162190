// KOBCOLOR: installs colour choices into the KOB shell's executable.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "color_installer/installer/commands.h"
#include "color_installer/installer/flow.h"
#include "color_installer/installer/usage.h"
#include "color_installer/platform/console.h"

namespace {

int usage_error(const char* message) {
  std::fprintf(stderr, "kobcolor: %s (kobcolor --help shows the usage)\n", message);
  return 1;
}

}  // namespace

// The options come before the installer takes the console: -h, --help and --version print
// and end with status 0; --show, --load THEME and --set N=FG,BG (repeatable) run the theme
// commands on the one file argument instead of the full screen; another argument beginning
// with "--" ends with a hint and status 1; "--" alone ends the options and is dropped.
// Every other argument goes on.
int main(int argc, char** argv) {
  standard_streams_open();
  std::vector<char*> args{argv[0]};
  bool options = true;
  bool show = false;
  std::string theme;
  std::vector<std::string> sets;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && (arg == "--load" || arg == "--set")) {
      if (i + 1 == argc) return usage_error(arg == "--load" ? "--load needs a THEME file" : "--set needs N=FG,BG");
      if (arg == "--load") {
        if (!theme.empty()) return usage_error("--load is given twice");
        theme = argv[++i];
        if (theme.empty()) return usage_error("--load needs a THEME file");
      } else {
        sets.emplace_back(argv[++i]);
      }
    } else if (options && arg == "--show") {
      show = true;
    } else if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      print_usage();
      return usage_status();
    } else if (options && arg == "--version") {
      print_version();
      return usage_status();
    } else if (options && arg.starts_with("--")) {
      print_unknown_option(argv[i]);
      return 1;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (show || !theme.empty() || !sets.empty()) {
    if (show && (!theme.empty() || !sets.empty())) return usage_error("--show goes with neither --load nor --set");
    if (args.size() > 2) return usage_error("the theme options take one file at most");
    const std::string file = args.size() == 2 ? args[1] : "KOB.EXE";
    return show ? show_theme(file) : change_theme(theme, sets, file);
  }
  args.push_back(nullptr);
  installer_main(static_cast<int>(args.size()) - 1, args.data());
}
