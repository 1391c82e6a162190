// Whole-file operations on host paths for the archive's update: renames that
// never replace, hard links, removals of a known file only, the new archive
// made without a name (or under a hidden one) with the old one's permissions,
// and symbolic links resolved.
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

// True when anything has the name path (a dangling link too).
bool host_name_taken(const char* path);

// Renames from to to, replacing an existing to. False on failure (errno kept).
bool host_rename(const char* from, const char* to);
// Renames from to to only when to does not exist; false (EEXIST) when it does.
bool host_rename_noreplace(const char* from, const char* to);

// Makes to a second name of the file from (never following a link, never
// replacing). False on failure (errno kept: EEXIST, or EPERM and the like
// where the file system has no hard links).
bool host_link(const char* from, const char* to);

// Removes the file path names. False on failure (errno kept).
bool host_remove(const char* path);
// Removes path only when it names the file id. Async-signal-safe.
bool host_remove_if(const char* path, const FileId& id);

// Creates path for reading and writing; fails when anything exists under that
// name (a symbolic link too). With like, the new file takes like's permission
// bits, and its owner and group where the process may set them; without, the
// usual 0666 less the umask.
File* host_create_exclusive(const char* path, const File* like);

// A new file in the folder of the host path beside, for reading and writing,
// with like's permissions as host_create_exclusive gives them. It has no name
// (O_TMPFILE) where the folder's file system allows one to be given later;
// hidden is then "". Elsewhere it is made exclusively under a fresh hidden
// name beside (".NAME.XXXXXX"), which hidden receives. Null on failure.
File* host_create_unnamed(const char* beside, const File* like, char* hidden, int size);
// Gives the nameless file f of host_create_unnamed a fresh hidden name beside
// the host path beside, into hidden. False on failure.
bool host_name_unnamed(File* f, const char* beside, char* hidden, int size);

// True when f is a regular file that can be gone back over and written
// again where it was written (not opened for appending).
bool file_overwritable(const File* f);

// Cuts the file f off at its current position (bytes written past it before,
// and then gone back over, are dropped). False on failure.
bool file_cut_here(File* f);

// Gives the disk room of length bytes from offset back (they then read as
// zeros), the file's length unchanged; nothing where the file system cannot.
void file_release_range(File* f, int64_t offset, int64_t length);

// False (errno EPERM) when path lies in a folder with the sticky bit and
// neither it nor the folder belongs to the running user (who is not root):
// the name can then be neither renamed over nor removed.
bool host_may_replace(const char* path);

// Flushes the folder holding the host path to disk (its names). False on failure.
bool host_sync_folder_of(const char* path);

// The path a symbolic link leads to, when path is a link (to an existing file,
// or a dangling link whose folder exists); else path itself. False when the
// result does not fit size, or (errno EACCES) when a link of the chain lies
// in a shared sticky folder (world-writable) and belongs to neither the
// running user nor the folder's owner.
bool host_follow_link(const char* path, char* out, int size);
