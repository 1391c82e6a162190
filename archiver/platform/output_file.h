// Files written out by extraction: the folders of an entry's name walked (and
// made) below the output folder without following a symbolic link, and the
// new file written unnamed in the target's folder (else under a temporary
// name beside it) and put in place only when complete: linked under a name
// that is free, never over a file that appeared meanwhile, or renamed over
// an existing file the user chose to replace. The target is the old file or
// the whole new one at every moment.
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
  bool folder_kept = false;  // folder_fd is kept open for later entries, not closed here
  std::string directory;     // what it was found from, to walk again
  std::string entry;
  std::string name;    // the file's name in it: its existing spelling, else as given
  TargetKind kind = TargetKind::missing;
  dev_t dev = 0;       // of an existing regular file
  ino_t ino = 0;
  mode_t mode = 0;     // its permission bits, which the new file takes
  File* temp = nullptr;  // the new file while it is written
  std::string temp_name; // its name, empty while it has none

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
// refused names that are absolute or hold a drive or a ".." part. A folder
// reached is kept open for the later entries that name it alike (up to a
// bound) until output_folders_release, so it is walked once per command.
TargetStatus output_target_find(const char* directory, const char* entry, OutputTarget* t);

// Closes the folders kept open: at the end of each extracting command, as the
// folders may change before the next.
void output_folders_release();

// Closes the kept folders that were found removed and walked to again; until
// then a target found before may still name one. For a moment when no new
// file waits to be put in place.
void output_folders_tidy();

// True when the target is the file that f has open.
bool output_target_is(const OutputTarget& t, const File* f);

// Makes the new file in the target's folder, unnamed where the file system
// allows, else under a new temporary name (nothing replaced); nullptr when it
// cannot be made. The target keeps it.
File* output_temp_create(OutputTarget* t);

enum class CommitStatus {
  done,
  appeared,       // the name was free and is not any more: t is looked at anew,
                  // the new file kept for output_replace or output_discard
  write_failed,   // the data could not be written out: the new file is gone
  rename_failed,  // the new file could not take the target's place: it is gone
};

// Stamps the new file with the DOS date and time and puts it in place: under
// a name that was free, without replacing anything made there meanwhile;
// over an existing target (which the user chose to replace) by a rename.
// Closes it.
CommitStatus output_commit(OutputTarget* t, uint16_t date, uint16_t time);

// After CommitStatus::appeared and the user's yes: renames the new file over
// what now holds the name (keeping its permissions when it is a regular file).
CommitStatus output_replace(OutputTarget* t);

// For new files made and written on threads beside the main one: true when
// they can be made unnamed (O_TMPFILE given a name through the descriptor);
// sets up, on the main thread, the handling of the signals that end the run.
bool output_unnamed_ready();

// Makes a new unnamed file in the open folder folder_fd, from any thread;
// nullptr when it cannot be made there. Its data and stamp are the caller's.
File* output_unnamed_new(int folder_fd);

// Gives a missing target the complete new file f made in its folder by
// output_unnamed_new, written and stamped, for output_commit_written.
void output_target_take(OutputTarget* t, File* f);

// output_commit for a new file already written out and stamped.
CommitStatus output_commit_written(OutputTarget* t);

// Drops the new file: the target stays as it was.
void output_discard(OutputTarget* t);

// Removes the temporary file of an extraction under way, if any: for the
// fatal stop, which ends the program without unwinding.
void output_remove_pending();
