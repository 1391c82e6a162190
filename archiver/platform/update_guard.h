// What an update or delete in progress has changed on disk, and how to put it
// back when the run is stopped: by a fatal stop, or by SIGINT, SIGTERM, SIGHUP
// or SIGPIPE, whose handlers are in force from guard_arm to guard_disarm.
#pragma once

#include "archiver/platform/replace.h"

// The update begins (the lock is held, nothing changed yet). The names are
// host paths; the labels are the names the messages show.
void guard_arm(const char* archive_host, const char* backup_host, const char* archive_label,
               const char* backup_label);
// Steps of the update, each recorded with the signals held off around it by
// the caller (guard_hold/guard_release), so that a stop sees either side.
void guard_hold();
void guard_release();
void guard_backup_made(const FileId& backup);  // the archive now lies under the backup name
void guard_new_archive(const FileId& created);  // the new archive exists under the archive name
void guard_committed();                         // the new archive is complete and on disk
// The update is over: the handlers as they were, the lock let go.
void guard_disarm();

// Undoes what the update has changed, says so on standard error and lets the
// lock go: the new archive removed, the previous archive back under its own
// name. Nothing when no update is in progress. Async-signal-safe.
void guard_undo();
