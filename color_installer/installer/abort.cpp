// The fatal stop.
#include "color_installer/installer/abort.h"

#include "color_installer/platform/console.h"

std::string target_name = "KOB.EXE";

void abort_with(const std::string& message) {
  console_write("\nKOBCOLOR [" + target_name + "]: " + message + " -- Aborting. . .");
  program_end(1);
}
