// The names of the archive an operation works on, resolved once when it
// opens the archive: as the user gave them, as messages show them, and where
// they lie on the host. The lifecycle owns the one record and hands it to the
// parts below it (the lock, the undo of a stopped update).
#pragma once

#include "archiver/platform/names.h"

struct ArchiveNames {
  const char* given = "";         // the archive's DOS name, as given (the run state's)
  char shown[HOST_PATH_SIZE];     // the archive's name in messages, control bytes masked
  char host[HOST_PATH_SIZE];      // the file on the host, a symbolic link followed
  char backup_host[HOST_PATH_SIZE];   // the backup on the host, beside host
  char backup_shown[HOST_PATH_SIZE];  // the backup in messages, control bytes masked
  char lock_host[HOST_PATH_SIZE + 8]; // the lock file on the host, beside the backup
};
