// The installer's one fatal stop, and the target name that its message shows.
#pragma once

#include <string>

// As the user gave it, or "KOB.EXE"; not the path under which the file was found.
extern std::string target_name;

// The name with control characters shown as '?', so that it cannot drive the terminal.
std::string shown_name(const std::string& name);

// Writes "\nKOBCOLOR [target name]: message -- Aborting. . ." as a fatal message (standard
// error; on the screen too while it is drawn) and ends with status 1, restoring the
// terminal; the file is not written.
[[noreturn]] void abort_with(const std::string& message);
