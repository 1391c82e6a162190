// The archiver's stops: the two ways a run ends early, and the named stops
// built on them.
#pragma once

// Prints "\nABORT: %s %s" to standard error and ends the program with status 1.
// Before it ends, the temporary file of an extraction under way is removed;
// during an update or delete, the incomplete new archive is removed and
// the previous archive put back under its own name (guard_undo).
[[noreturn]] void fatal_abort(const char* first, const char* second);

// Ends the program through std::exit (standard output flushed), cleaning up
// as fatal_abort does.
[[noreturn]] void end_program(int status);

// A write to an output file failed: "Write fail (disk full?) ".
[[noreturn]] void stop_write_fail();
// A write to the archive failed: "<archive_name> : Write fail (disk full?)".
[[noreturn]] void stop_archive_write_fail();
// A write to the packer's temporary file failed: "WEX> fputch:  Write fail (disk full?)".
[[noreturn]] void stop_temp_write_fail();
