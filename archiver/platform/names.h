// DOS names onto the host: "\" becomes "/", and where the exact name does not
// exist each component is looked up case-insensitively in its directory.
#pragma once

#include <cstdint>

#include "archiver/platform/file.h"

constexpr int HOST_PATH_SIZE = 4096;  // a host path and its 0

// DOS names compare without regard to the case of the letters a to z.
bool same_ignoring_case(const char* a, const char* b);

// The host path for a DOS name: existing components found case-insensitively
// (the exact spelling first, else the smallest matching name), the others as
// given with "/" separators. False when the result does not fit size.
bool dos_to_host(const char* dos_name, char* host, int size);

// Opens a host path for reading; a directory is refused like a missing file.
File* host_open_read(const char* host_path);

File* dos_open_read(const char* dos_name);       // refuses directories
File* dos_create(const char* dos_name);          // emptied or made
File* dos_create_new_archive(const char* dos_name);  // written at its end, made if missing
bool dos_exists(const char* dos_name);           // can be opened for reading
bool dos_is_directory(const char* dos_name);
// True when dos_name names a FIFO, device or socket (links followed): a file
// the archiver refuses to read or write.
bool dos_is_special(const char* dos_name);
bool host_is_special(const char* host_path);
bool dos_remove(const char* dos_name);
bool dos_rename(const char* from, const char* to);
// True when the open file f is the file that dos_name (or the open file other)
// names on disk.
bool dos_names_open_file(const char* dos_name, const File* f);
bool same_open_file(const File* a, const File* b);

// Sets the modification time of an open file to DOS words (local time; its
// pending bytes are written first, so that no later write moves the time on).
// False when it cannot be set.
bool file_set_stamp(File* f, uint16_t date, uint16_t time);
