// Opening and closing an archive for reading or for update (lock, backup,
// the new archive written unnamed and put in place, stamp), copying stored
// data.
#pragma once

#include <cstdint>

#include "archiver/platform/file.h"
#include "archiver/platform/replace.h"

extern File* archive_file;      // reading: the archive; update: the new archive
extern File* old_archive_file;  // update only: the previous archive, or null when there was none

// The first step of an update or delete: the names resolved (a symbolic link
// to the archive leads to its target, the backup lies beside the target), the
// backup's name locked against other writers (a second writer of the archive,
// or of another archive with the same backup name, stops here; so does a run
// that can have no lock, naming the lock file and the reason), and an earlier
// update cut off (the archive missing beside a complete backup) refused with
// the name of the complete file. open_archive(true) takes this step itself
// when it has not been taken.
void begin_update();
// Ends an update that changed nothing (nothing was to be added): the lock goes.
void end_update_untouched();

// Size of the current archive as the update writes it again (begin_update
// taken), 0 when it does not exist; -1 when it cannot be walked to its end mark.
int64_t archive_rewritten_size();
// The current archive's identity (begin_update taken); false when it does not exist.
bool current_archive_id(FileId* id);

void open_archive(bool update);
// update: the new archive stamped, synced and put in place, the previous one
// its backup at that moment; then the backup deleted.
void close_archive(bool update);

// Copies count bytes from one file to the other at their positions; stops the
// program with ": Write fail (disk full?)" when a write fails. When the source
// ends early, only the bytes read are written and the program stops with
// ": Archive length error" (the archive was cut short).
void copy_through(File* from, File* to, int32_t count);
