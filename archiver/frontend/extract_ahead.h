// Decoding ahead for extraction: worker threads take the entries handed to
// them in order; for each, one makes the new file unnamed in its folder,
// restores the entry into it from its own reading of the archive, and stamps
// it. The main thread puts the files in place in the archive's order, with
// every message where one thread would print it. Nothing a worker does ends
// the run or prints: a file it cannot make or write is made again by the
// main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archiver/format/header.h"
#include "archiver/platform/file.h"

// One entry handed to the workers.
struct AheadJob {
  // Given.
  ArchiveHeader h{};
  unsigned char stowage = 0;
  int64_t data_offset = 0;  // where its stored data begins in the archive
  int folder_fd = -1;       // the folder its file goes into, open while the job is out
  // The worker's.
  File* out = nullptr;  // the restored file, flushed and stamped (unless failed); nullptr: not made
  int unpacked = 0;     // unpack_entry's result
  std::string said;     // its messages, in order
  bool done = false;
};

struct ExtractAhead;

// Workers for extraction from archive (a seekable file), up to the threads
// --threads gives (else one per usable core, the main thread among them);
// nullptr when one thread is to do it all: one core, no unnamed files, no
// thread or memory to be had.
ExtractAhead* extract_ahead_start(File* archive);

// Jobs that may be out at once.
size_t extract_ahead_room(const ExtractAhead* p);

// Hands the job to the workers; it stays the caller's, untouched by the
// caller until extract_ahead_wait returns for it.
void extract_ahead_give(ExtractAhead* p, AheadJob* job);

// Waits until the job is done.
void extract_ahead_wait(ExtractAhead* p, AheadJob* job);

// Waits until every job handed out is done: no worker touches a file or
// folder until the next job is given.
void extract_ahead_quiet(ExtractAhead* p);

// Stops and joins the workers (jobs handed out are done first) and frees all.
void extract_ahead_end(ExtractAhead* p);
