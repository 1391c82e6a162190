// What an update or delete in progress has changed on disk, and how to put it
// back when the run is stopped: by a fatal stop, or by SIGINT, SIGTERM, SIGHUP
// or SIGPIPE, whose handlers are in force from guard_arm to guard_disarm.
#pragma once

#include "archiver/platform/archive_names.h"
#include "archiver/platform/replace.h"

// The update begins (nothing changed yet) on the archive names name; the
// record stays as it is until guard_disarm.
void guard_arm(const ArchiveNames& names);
// Steps of the update, each recorded with the signals held off around it by
// the caller (guard_hold/guard_release), so that a stop sees either side.
void guard_hold();
void guard_release();
// The new archive exists, without a name or under the hidden name hidden
// (""); had_old: the archive existed and is still under its own name.
void guard_new_archive(const FileId& created, const char* hidden, bool had_old);
void guard_new_named(const char* hidden);       // the new archive now has the hidden name
void guard_backup_linked(const FileId& old);    // the backup is a second name of the archive
void guard_backup_moved(const FileId& old);     // the archive now lies under the backup name only
void guard_committed();                         // the new archive is complete under its name
// The update is over: the handlers as they were, the lock let go.
void guard_disarm();

// Undoes what the update has changed, says so on standard error and lets the
// lock go: the new archive's hidden name removed, the previous archive under
// its own name, a backup this run made removed. Nothing when no update is in
// progress. Async-signal-safe.
void guard_undo();
