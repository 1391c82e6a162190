// The files of one U or Z call packed ahead on several threads, each into a
// private scratch file, and written into the new archive in their order by
// the main thread: the archive and the messages are those of one thread.
#pragma once

#include <cstddef>
#include <vector>

#include "archiver/platform/replace.h"

// Threads to pack with (--threads); 0: one per core the process may use.
extern int pack_threads;
constexpr int MAX_PACK_THREADS = 256;

// Sets pack_threads from the text of a number 1..MAX_PACK_THREADS; else
// prints why not on stderr and returns false.
bool set_pack_threads(const char* value);

#include "archiver/platform/file.h"
#include "archiver/platform/sources.h"

// A file to pack: its entry name and what the opener takes to open it.
struct PackAheadFile {
  const char* entry;
  const void* source;
};

// Opens a file to pack for reading, filling info; null when it cannot be
// read. Called on the worker threads, several at once.
using PackAheadOpen = File* (*)(const void* source, SourceInfo* info);

struct PackAhead;

// Starts packing files (in the order they will be written) beside the main
// thread. Null when one thread is to do it all (one thread asked or one
// file, or no memory, scratch file or thread to be had): the caller then
// packs each file itself.
PackAhead* pack_ahead_start(const std::vector<PackAheadFile>& files, const FileId& new_archive,
                            PackAheadOpen open);

enum class PackedAhead {
  packed,      // ready for pack_ahead_write
  unreadable,  // could not be opened as a regular file (or is the new archive)
  changed,     // changed while it was read: not added (pack_ahead_write gives its words)
  redo,        // not packed beside (a failure there): pack it as one thread would
};

// Waits for file i (each i in turn, from 0).
PackedAhead pack_ahead_wait(PackAhead* p, size_t i);

// Writes the packed file i, header and data, at the new archive's position
// (nothing for a file that changed), then prints its progress words
// (" analyzing, ", the method, and "done." when packed); frees its room for a
// file further on. A failed write stops the program as pack_entry would.
void pack_ahead_write(PackAhead* p, size_t i);

// Stops the threads and gives back what they held; null is passed over.
void pack_ahead_end(PackAhead* p);
