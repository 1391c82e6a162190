// Opening and closing an archive for reading or for update (backup, rename,
// rewrite, stamp), copying stored data, and file date stamps.
#pragma once

#include <cstdint>

#include "archiver/platform/file.h"

extern File* archive_file;      // reading: the archive; update: the new archive
extern File* old_archive_file;  // update only: the previous archive under backup_name, or null

void open_archive(bool update);
void close_archive(bool update);  // update: synced before the backup is deleted

// Copies count bytes from one file to the other at their positions; stops the
// program with ": Write fail (disk full?)" when a write fails. When the source
// ends early, only the bytes read are written and the program stops with
// ": Archive length error" (the archive was cut short).
void copy_through(File* from, File* to, int32_t count);

// DOS date and time words of a file, looked up by DOS name. False (and both
// words 0) when the file cannot be opened.
bool get_file_stamp(const char* name, uint16_t* date, uint16_t* time);
void set_file_stamp(const char* name, uint16_t date, uint16_t time);
