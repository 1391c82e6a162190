// KOBCOLOR: installs colour choices into the KOB shell's executable.
#include <string_view>
#include <vector>

#include "color_installer/installer/flow.h"
#include "color_installer/installer/usage.h"
#include "color_installer/platform/console.h"

// The options come before the installer takes the console: -h, --help and --version print
// and end with status 0; another argument beginning with "--" ends with a hint and status
// 1; "--" alone ends the options and is dropped. Every other argument goes on.
int main(int argc, char** argv) {
  standard_streams_open();
  std::vector<char*> args{argv[0]};
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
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
  args.push_back(nullptr);
  installer_main(static_cast<int>(args.size()) - 1, args.data());
}
