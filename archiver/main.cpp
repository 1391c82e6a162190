// KOBWEX entry point: the options, then the command loop does the rest.
#include <string_view>
#include <vector>

#include "archiver/frontend/command_loop.h"
#include "archiver/frontend/update_parallel.h"
#include "archiver/frontend/usage.h"
#include "archiver/platform/console.h"


// The options are read from the arguments as given, before the command loop
// splits and upper-cases them: -h, --help and --version print and end with
// status 0; another argument beginning with "--" ends with a hint and status 1;
// "--" alone ends the options and is dropped; --threads N (or --threads=N)
// sets the threads U and Z pack with. Before the command, the batch options
// (-b, -o, -n, -d DIR, -p, -j, --json, --codepage N) are taken. Every other
// argument goes on.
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
    } else if (options && (arg == "--threads" || arg.starts_with("--threads="))) {
      const char* value = arg == "--threads" ? (i + 1 < argc ? argv[++i] : "") : argv[i] + 10;
      if (!set_pack_threads(value)) return 1;
    } else if (options && args.size() == 1 && arg.starts_with("-") && arg != "-") {
      const char* option = argv[i];
      const int at = i;
      const OptionTaken taken = take_batch_option(argc, argv, &i);
      if (taken == OptionTaken::bad) {
        print_bad_option_value(option, i > at ? argv[i] : nullptr);
        return 1;
      }
      if (taken == OptionTaken::no) {
        print_unknown_option(option);
        return 1;
      }
    } else if (options && arg.starts_with("--")) {
      // A batch option behind the command is known, only misplaced.
      if (arg == "--json" || arg == "--codepage") {
        print_misplaced_option(argv[i]);
      } else {
        print_unknown_option(argv[i]);
      }
      return 1;
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  return command_loop_main(static_cast<int>(args.size()) - 1, args.data());
}
