// Whole-file operations on host paths for the archive's update: renames that
// never replace, removals of a known file only, the new archive made
// exclusively with the old one's permissions, and symbolic links resolved.
#pragma once

#include <cstdint>

#include "archiver/platform/file.h"

// A file's identity on the machine: device and inode.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
};
bool operator==(const FileId& a, const FileId& b);

bool path_file_id(const char* path, FileId* id);  // follows links; false when missing
bool open_file_id(const File* f, FileId* id);

// Renames from to to, replacing an existing to. False on failure (errno kept).
bool host_rename(const char* from, const char* to);
// Renames from to to only when to does not exist; false (EEXIST) when it does.
bool host_rename_noreplace(const char* from, const char* to);

// Removes the file path names. False on failure (errno kept).
bool host_remove(const char* path);
// Removes path only when it names the file id. Async-signal-safe.
bool host_remove_if(const char* path, const FileId& id);

// Creates path for reading and writing; fails when anything exists under that
// name (a symbolic link too). With like, the new file takes like's permission
// bits, and its owner and group where the process may set them; without, the
// usual 0666 less the umask.
File* host_create_exclusive(const char* path, const File* like);

// The path a symbolic link leads to, when path is a link to an existing file;
// else path itself. False when the result does not fit size.
bool host_follow_link(const char* path, char* out, int size);
