// The archiver's one fatal stop.
#pragma once

// Prints "\nABORT: %s %s" to standard error and ends the program with status 1.
// Nothing is closed, deleted or renamed back first, but for the temporary file
// of an extraction under way, which is removed.
[[noreturn]] void fatal_abort(const char* first, const char* second);
