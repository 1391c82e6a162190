// The shell's executable on the host: a probe for the search along PATH, and the one
// file that the installer opens for reading and writing, unbuffered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An error number of the system (errno), or this one for a file that is not a regular file.
inline constexpr int ERROR_NOT_REGULAR = -1;

// The system's words for an error number ("Permission denied", ...).
std::string system_reason(int error);

struct TargetFile {
  int fd = -1;
  int error = 0;        // of the last call that failed
  uint64_t device = 0;  // of the file opened, to tell it from one put at its name later
  uint64_t inode = 0;
};

// True when path names a regular file that opens for reading (closed again at once);
// else *error tells why.
bool file_readable(const std::string& path, int* error);

// The name of an entry of the folder ("" for the current one) that equals name but for the
// case of the letters a to z; of several, the first in byte order. False when there is none
// or the folder cannot be read.
bool folder_find_any_case(const std::string& folder, const std::string& name, std::string* found);

// folder (empty, or ending in '/') followed by name, with each part of name that does not
// stand in its folder as given replaced by the entry found by folder_find_any_case (where
// there is one): work/KOB.EXE finds WORK/kob.exe.
std::string path_any_case(const std::string& folder, const std::string& name);

// The whole of a regular file or a named pipe, or of standard input for "-", up to limit
// bytes; false with *error set when it cannot be read (EFBIG when it is longer).
bool read_whole(const std::string& path, size_t limit, std::string* text, int* error);

// Opens a regular file for reading and writing (or for reading only), at position 0;
// nothing is created. On failure file->error tells why. Opened for writing, a file-size
// limit fails a write from then on instead of ending the program (SIGXFSZ ignored).
bool target_open(TargetFile* file, const std::string& path, bool writable = true);

// True when path names the very file that is open (same device and inode).
bool target_still_at(const TargetFile* file, const std::string& path);

// Reads up to count bytes at the position; the count read, 0 at the end or on an error
// (file->error then set, else 0).
size_t target_read(TargetFile* file, uint8_t* buffer, size_t count);

// One byte at the position, 0-255, or -1 at the end or on an error.
int target_get(TargetFile* file);

// Moves to an absolute position; false on an error.
bool target_seek(TargetFile* file, int64_t position);

// The file's size now, -1 on an error.
int64_t target_size(TargetFile* file);

// Writes all bytes at the position and flushes them to the disk; false when any part failed,
// the bytes that stood there then put back.
bool target_write(TargetFile* file, const uint8_t* bytes, size_t count);

// Closes the file; false when the close reported an error.
bool target_close(TargetFile* file);
