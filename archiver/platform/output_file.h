// Files written out by extraction: the folders of an entry's name walked (and
// made) below the output folder without following a symbolic link, and the
// new file written under a temporary name beside its target and renamed over
// it only when complete, so that the target is the old file or the whole new
// one at every moment.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "archiver/platform/file.h"

enum class TargetKind {
  missing,  // nothing of the name
  regular,  // a regular file
  link,     // a symbolic link, dangling or not: replaced itself, never followed
  other,    // a folder, FIFO, device or socket: never written
};

enum class TargetStatus {
  found,
  link_on_the_way,  // a folder of the entry's name is a symbolic link
  cannot_make,      // a folder could not be made or opened, or the name has no file part
};

struct OutputTarget {
  int folder_fd = -1;  // the folder the file goes into
  std::string name;    // the file's name in it: its existing spelling, else as given
  TargetKind kind = TargetKind::missing;
  dev_t dev = 0;       // of an existing regular file
  ino_t ino = 0;
  File* temp = nullptr;  // the new file while it is written
  std::string temp_name;

  OutputTarget() = default;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  ~OutputTarget();  // an unfinished temporary file is removed
};

// Finds the target of the DOS name entry below the DOS folder directory ("" for
// the current folder; its own components are followed as given and made when
// missing). The entry's folders are made when missing and never followed when
// they are links; each component, the last one included, is looked up
// case-insensitively where its exact spelling does not exist. The caller has
// refused names that are absolute or hold a drive or a ".." part.
TargetStatus output_target_find(const char* directory, const char* entry, OutputTarget* t);

// True when the target is the file that f has open.
bool output_target_is(const OutputTarget& t, const File* f);

// Makes the temporary file beside the target (a new name, nothing replaced);
// nullptr when it cannot be made. The target keeps it.
File* output_temp_create(OutputTarget* t);

enum class CommitStatus {
  done,
  write_failed,   // the data could not be written out: the temporary is gone
  rename_failed,  // the temporary could not take the target's place: it is gone
};

// Stamps the temporary with the DOS date and time, closes it and renames it
// over the target.
CommitStatus output_commit(OutputTarget* t, uint16_t date, uint16_t time);

// Drops the new file: the target stays as it was.
void output_discard(OutputTarget* t);

// Removes the temporary file of an extraction under way, if any: for the
// fatal stop, which ends the program without unwinding.
void output_remove_pending();
