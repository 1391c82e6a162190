// DOS names onto the host: "\" becomes "/", and where the exact name does not
// exist each component is looked up case-insensitively in its directory.
#pragma once

#include <cstdint>

#include "archiver/platform/file.h"

// The host path for a DOS name (an existing entry found case-insensitively, or
// the name as given with "/" separators). False when it does not fit size.
bool dos_to_host(const char* dos_name, char* host, int size);

File* dos_open_read(const char* dos_name);
File* dos_create(const char* dos_name);          // emptied or made
File* dos_create_new_archive(const char* dos_name);
bool dos_exists(const char* dos_name);           // can be opened for reading
bool dos_is_directory(const char* dos_name);
bool dos_remove(const char* dos_name);
bool dos_rename(const char* from, const char* to);

// Modification time as DOS words (local time, clamped to 1980..2107), and back.
bool host_get_stamp(const char* dos_name, uint16_t* date, uint16_t* time);
bool host_set_stamp(const char* dos_name, uint16_t date, uint16_t time);
