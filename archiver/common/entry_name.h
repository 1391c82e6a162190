// The entry name a file is stored under: its name without the leading parts
// that no extraction may follow (a drive, a root, ".." folders), as tar does.
#pragma once

// The tail of the DOS name given that is stored: behind its last ':' (a
// drive), behind its last ".." component, and without leading separators.
// Returns given itself when nothing is removed, and an empty string when
// nothing is left (such a name cannot be stored).
const char* stored_entry_name(const char* given);
