// The files inside a folder, recursively, in name order, and the opening of a
// file to add (regular files only, never blocking).
#pragma once

#include <functional>
#include <string>

#include "archiver/platform/file.h"

enum class WalkFound {
  file,          // a regular file, or a link to one inside the folder
  link_outside,  // a symbolic link to anything else (outside, a folder, nothing)
  not_regular,   // a FIFO, a socket, a device
};

// Calls visit for everything below the host folder root: host is its host
// path, relative its path below root with components joined by "\". Folders
// are entered, symbolic links to folders never; each folder's names in byte
// order, a folder's contents right after its name. The lock file of this run
// is passed over.
void walk_folder(const std::string& root,
                 const std::function<void(const std::string& host, const std::string& relative,
                                          WalkFound found)>& visit);

// Opens a host path for reading when it is a regular file (after links);
// null otherwise, without waiting on a FIFO or a device.
File* host_open_regular(const char* path);
