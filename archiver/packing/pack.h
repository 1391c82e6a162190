// Method selection: puts one file into the archive in its smallest form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/format/header.h"
#include "archiver/packing/crunch.h"
#include "archiver/packing/pack_stops.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/squeeze.h"
#include "archiver/platform/file.h"

constexpr const char* CRUNCH_TEMP_NAME = "$WEXTEMP.CRN";  // the name messages give it

// Everything one file's packing works in: the encoders and their
// workspaces, about 3.3 MiB, made once and used file after file. Several
// contexts pack several files at once, each on its own thread.
struct PackContext {
  CrunchTable table;
  CrunchEncoder crunch;
  SqueezeModel squeeze;
  PackedReader reader;  // the analysis pass and the packing pass
  unsigned char copy_buffer[FILE_BUFFER_SIZE];
  // With second_thread, a file of at least SECOND_THREAD_SIZE bytes is
  // crunched on a thread of its own during the analysis, from these blocks.
  bool second_thread;
  unsigned char crunch_blocks[3][sizeof(PackedReader::packed)];
  const PackStops* stops;
  unsigned char stowage;  // what the last pack_entry chose
  // With keep_words the progress words are kept in words (the last ones
  // dropped past its room) instead of printed.
  bool keep_words;
  size_t words_len;
  char words[64];
};

constexpr int64_t SECOND_THREAD_SIZE = 256 * 1024;

// Whether the program's one context (pack_entry without a context) may use
// a second thread; false at the start.
extern bool pack_second_thread;

// A context whose failures end through stops; null when there is no memory
// for it. Its pages are only mapped, not touched, until used.
PackContext* pack_context_new(const PackStops* stops);
void pack_context_free(PackContext* c);

// Reads source once for all four sizes, writes the smallest form at the
// archive's position and fills h's crc, file_length, stored_size and
// c.stowage; gives " analyzing, ", the method's word and "done.\n".
//
// The crunched form is held in memory while it fits in CRUNCH_HOLD_SIZE
// bytes, and goes on past that straight into the archive at the entry's data,
// where it stays when crunching wins and is overwritten when another form
// does, the archive then cut behind the entry. It is
// given up as soon as it is longer than the file: it can no longer win.
// Past the held bytes, a form longer than the packed stream so far is only
// counted from then on; when it wins after all it is made again from a
// second reading, as the other forms are. So
// the archive needs no more room than its result, and no scratch file. Only
// an archive that is not a regular file written in place (a pipe, a file
// opened for appending) crunches into a private temporary file
// (private_temp_take: no other run and no existing file, "$WEXTEMP.CRN"
// included, can be it; it has no name on disk); when none can be made the
// run stops ("Cannot create temporary file $WEXTEMP.CRN"). The header
// always describes the bytes written: storing and packing count the second
// reading afresh.
// Every write is checked and flushed before "done.": a failure ends through
// c's write_fail (the program's: fatal_abort("Write fail (disk full?)", "")).
//
// False, without "done.", when the file changed while it was read: its size
// or modification time at the end of its reading is not that of its start,
// or a second reading (storing, packing, squeezing) found other bytes than
// the first. What was written is then not an entry of the file.
bool pack_entry(PackContext& c, File* source, File* archive, ArchiveHeader* h);

// The same through the program's one context, printing as it goes; sets
// current_stowage.
bool pack_entry(File* source, File* archive, ArchiveHeader* h);
