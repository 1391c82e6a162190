// The T command: walks the archive with its own header reader, unpacks every
// entry without output so that its checksum is checked, and counts the errors.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archiver/format/header.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/frontend/operations.h"
#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"
#include "archiver/platform/console.h"
#include "archiver/packing/unpack.h"

namespace {

constexpr int MAX_ERRORS = 20;  // the test gives up once the count passes this

}  // namespace

void test_archive() {
  int errors = 0;
  open_archive(false);
  File* f = archive_file;

  // A pipe has no length to look at: its end is met where it comes.
  int64_t length = INT64_MAX;
  if (file_seek(f, 0, SEEK_END)) {
    length = file_tell(f);
    file_seek(f, 0, SEEK_SET);
  }

  while (errors <= MAX_ERRORS) {
    if (file_at_end(f)) break;
    if (file_get(f) != ARCHIVE_MARKER) {
      std::printf("%s is not an archive or is out of sync\n", shown(archive_name).text);
      ++errors;
      continue;
    }
    const int code = file_get(f);
    if (code == STOWAGE_END) break;

    // A file that ends after the marker or inside the record is an entry cut
    // short: only the bytes that were there are taken, the rest stays zero.
    unsigned char record[HEADER_RECORD_SIZE] = {};
    const size_t want = code == STOWAGE_STORED_OLD ? SHORT_RECORD_SIZE : HEADER_RECORD_SIZE;
    const size_t got = code < 0 ? 0 : file_read(f, record, want);
    ArchiveHeader h;
    header_decode(record, &h);
    current_stowage = static_cast<unsigned char>(code);

    // Sizes are never negative; one that is cannot be trusted to lead to the
    // next header, so it ends the walk like a truncated entry.
    const int64_t end = file_tell(f) + static_cast<int64_t>(h.stored_size);
    if (code < 0 || got < want || h.stored_size < 0 || end > length) {
      std::printf("Archive truncated in file %s\n", shown_entry(h.name).text);
      ++errors;
      break;
    }

    if (unpack_entry(f, nullptr, h) != 0) {
      ++errors;
    } else {
      std::fprintf(console_results(), "File %s is okay\n", shown_entry(h.name).text);
    }
  }

  std::fprintf(console_results(), "%d error(s) detected\n", errors);
  if (errors > 0) note_failure();
  close_archive(false);
}
