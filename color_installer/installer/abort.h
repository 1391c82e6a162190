// The installer's one fatal stop, and the target name that its message shows.
#pragma once

#include <string>

// As the user gave it, or "KOB.EXE"; not the path under which the file was found.
extern std::string target_name;

// Writes "\nKOBCOLOR [target name]: message -- Aborting. . ." and ends with status 1,
// restoring the terminal; the file is not written.
[[noreturn]] void abort_with(const std::string& message);
