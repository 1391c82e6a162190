// One writer per backup name: an exclusive lock on a small file beside the
// backup, "." + the backup's file name + ".lock", held for a whole update or
// delete. Archives that share a backup name (WORK.WEX and WORK.DAT share
// WORK.BAK) share the lock, so they never touch each other's backup.
#pragma once

#include "archiver/platform/replace.h"

enum class LockResult {
  held,    // this run holds the lock
  busy,    // another run holds it
  failed,  // no lock can be had (errno kept; lock_file_path names the file)
};

// The lock file's host path for the backup at backup_host, into out; false
// when it does not fit size.
bool lock_path_for(const char* backup_host, char* out, int size);

// Locks the lock file at lock_host (lock_path_for) without waiting. A lock
// file that someone else made is used as it is (opened for reading only when
// writing is refused: flock needs no more). lock_host stays valid while the
// lock is held.
LockResult backup_lock(const char* lock_host);

// True when another run holds the lock file at lock_host now: looked at
// without making or keeping anything.
bool backup_lock_busy(const char* lock_host);

// Lets the lock go; the lock file goes too when the program made it (this
// run, or another whose mark it holds). Nothing when none is held.
// Async-signal-safe.
void backup_unlock();

// True when id is the lock file this run holds.
bool is_held_lock_file(const FileId& id);
