// The files to add: what a name on the host is, the files inside a folder
// (recursively, in name order), and the opening of a file to add (regular
// files only, never blocking) with its identity and DOS date and time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archiver/platform/file.h"
#include "archiver/platform/replace.h"

struct SourceInfo {
  bool exists = false;
  bool directory = false;
  bool regular = false;   // a regular file (after links) that this process may read
  int64_t size = 0;
  FileId id;
  uint16_t date = 0;      // modification time as DOS words (local time)
  uint16_t time = 0;
};

// What host path names (links followed), without opening it.
SourceInfo source_info(const char* path);

enum class WalkFound {
  file,          // a regular file, or a link to one inside the folder
  link_outside,  // a symbolic link to anything else (outside, a folder, nothing)
  not_regular,   // a FIFO, a socket, a device, a name that cannot be looked at
  unreadable,    // a folder whose names cannot be read
};

// Where the folder walk found a file, and what it was then: opened again
// with host_open_walked, it is that very file or nothing.
struct WalkedFile {
  std::string host;   // its host path to open (for a link followed: the checked target)
  std::string path;   // its host path where the walk found it (a link's own)
  std::string root;   // the folder walked ("" for a link's target, opened by host)
  std::string below;  // host below root, components joined by "/"
  SourceInfo info;    // what it was when walked (a link's target for a link)
};

// Calls visit for everything below the host folder root: relative is its
// path below root with components joined by "\". The walk goes by
// descriptor: each folder is opened from its parent without following a
// link and must be the folder listed, so nothing swapped in meanwhile leads
// elsewhere. Folders are entered, symbolic links to folders never; a link to
// a regular file inside the folder is given as its checked target. Each
// folder's names in byte order, a folder's contents right after its name.
// The lock file of this run is passed over. A folder that cannot be read
// (root included, relative then empty) is visited as unreadable, never
// passed over in silence.
void walk_folder(const std::string& root,
                 const std::function<void(const WalkedFile& file, const std::string& relative,
                                          WalkFound found)>& visit);

// Opens a file the walk found: each folder of below opened from root without
// following a link, the file itself without following one, and only when it
// is the very file walked (device and inode) and regular. Null otherwise;
// with info, fills in what the open file is.
File* host_open_walked(const WalkedFile& walked, SourceInfo* info);

// Opens a host path for reading when it is a regular file (after links) and,
// with expected, the very file expected (device and inode); null otherwise,
// without waiting on a FIFO or a device. With info, fills in what the open
// file is.
File* host_open_regular(const char* path, SourceInfo* info = nullptr,
                        const FileId* expected = nullptr);

// What says whether an open file changed: its size and modification time.
struct SourceState {
  int64_t size = -1;
  int64_t mtime_sec = 0;
  long mtime_nsec = 0;
  bool operator==(const SourceState&) const = default;
};
// The state of the open file f now; false when it cannot be looked at.
bool source_state(File* f, SourceState* state);

