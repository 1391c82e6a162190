// The fatal stop.
#include "color_installer/installer/abort.h"

#include "color_installer/platform/console.h"

// Reports a fatal error under the current target name, cleaned for display, then ends the program.
std::string target_name = "KOB.EXE";

std::string shown_name(const std::string& name) {
  std::string shown = name;
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and become
  // '?'.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}

void abort_with(const std::string& message) {
  console_fatal("\nKOBCOLOR [" + shown_name(target_name) + "]: " + message + " -- Aborting. . .");
  program_end(1);
}
