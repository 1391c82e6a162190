// The packer's private scratch file: no other run and no existing file can be it.
#pragma once

#include "archiver/platform/file.h"

// An empty file open for reading and writing that has no name on disk (or
// loses it at once), so it vanishes when closed or when the program ends: an
// unnamed file in the current folder, else a uniquely named one removed as
// soon as it is open, else the same in the system's temporary folder
// ($TMPDIR, else /tmp). The file given back last is taken again rather than
// a new one made, rewound to its start but not emptied: the caller reads back
// no more than it wrote. Null when none can be made.
File* private_temp_take();

// Gives the file back for the next take; null is passed over.
void private_temp_give_back(File* f);

// Closes the file kept for the next take, if any (a harness that runs input
// after input in one process closes every file between inputs).
void private_temp_release();
