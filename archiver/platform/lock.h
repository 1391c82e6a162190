// One writer per archive: an exclusive lock on a small file beside it,
// "." + the archive's file name + ".lock", held for a whole update or delete.
#pragma once

#include "archiver/platform/replace.h"

enum class LockResult {
  held,      // this run holds the lock
  busy,      // another run holds it
  no_place,  // the archive's folder is missing or takes no new file; nothing is locked
  failed,    // the lock file cannot be used (errno kept)
};

// Locks the archive at the host path archive_host without waiting.
LockResult archive_lock(const char* archive_host);

// True when another run holds the lock of the archive at archive_host now:
// looked at without making or keeping anything.
bool archive_lock_busy(const char* archive_host);

// Removes the lock file and lets the lock go; nothing when none is held.
// Async-signal-safe.
void archive_unlock();

// True when id is the lock file this run holds.
bool is_held_lock_file(const FileId& id);
