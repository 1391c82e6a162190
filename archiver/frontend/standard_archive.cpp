// The archive "-" on standard input and standard output.
#include "archiver/frontend/standard_archive.h"

#include <cstdio>
#include <cstring>

#include "archiver/common/fatal.h"
#include "archiver/common/run_state.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/platform/console.h"
#include "archiver/platform/replace.h"

bool archive_is_standard_stream() { return std::strcmp(archive_name, "-") == 0; }

// With no old archive set, an update has no earlier entries to merge and starts from an empty
// scratch file.
void open_standard_archive(bool update) {
  old_archive_file = nullptr;
  archive_file = update ? console_scratch_file() : console_input_file();
  if (archive_file == nullptr) {
    fatal_abort(update ? "Cannot create archive: " : "Cannot read archive: ", archive_name);
  }
}

// The output is opened just long enough to read its identity, then closed again.
bool standard_archive_id(FileId* id) {
  File* out = console_results_file();
  if (out == nullptr) return false;
  const bool known = open_file_id(out, id);
  file_close(out);
  return known;
}

void close_standard_archive(bool update) {
  File* made = archive_file;
  archive_file = nullptr;
  if (!update) {
    file_close(made);
    return;
  }
  // The position is taken as the archive's size, so the caller must leave the file at its end, as
  // it stands after the end mark is written.
  const int64_t size = file_tell(made);
  File* out = console_results_file();
  bool write_failed = out == nullptr;
  // A copy that comes up short counts as a failure even when no write error was flagged.
  if (!write_failed && (!file_seek(made, 0, SEEK_SET) ||
                        file_copy(made, out, size, &write_failed) != size)) {
    write_failed = true;
  }
  // Closing can still fail on buffered data, so its result counts as well.
  if (out != nullptr && !file_close(out)) write_failed = true;
  file_close(made);
  if (write_failed) fatal_abort("Standard output: ", "Write fail (disk full?)");
}
