// The archiver's one fatal stop.
#pragma once

// Prints "\nABORT: %s %s" to standard error and ends the program with status 1.
// Before it ends, the temporary file of an extraction under way is removed;
// during an update or delete, the incomplete new archive is removed and
// the previous archive put back under its own name (guard_undo).
[[noreturn]] void fatal_abort(const char* first, const char* second);
