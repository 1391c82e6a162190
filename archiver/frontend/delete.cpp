// The D command: the entries matching any of the patterns deleted by
// rewriting the archive through the update protocol.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"
#include "archiver/format/header.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/frontend/operations.h"
#include "archiver/frontend/patterns.h"

// Copies the entries that match no pattern from old_archive_file to archive_file, then writes the
// end mark and closes. Patterns that matched nothing are reported last, after the archive is
// closed.
void delete_files(const std::vector<std::string>& patterns) {
  PatternSet wanted(patterns);
  open_archive(true);
  for_each_entry(old_archive_file, [&](ArchiveHeader& h) {
    if (wanted.matches(h.name)) {
      // Passes over as many bytes as copy_through takes for a kept entry, so either way the next
      // header follows.
      file_seek(old_archive_file, static_cast<int64_t>(h.stored_size), SEEK_CUR);
      std::printf("Deleting file: %s\n", shown_entry(h.name).text);
    } else {
      write_header(h, archive_file);
      copy_through(old_archive_file, archive_file, h.stored_size);
    }
    return true;
  });
  write_end_mark(archive_file);
  close_archive(true);
  wanted.report_unmatched();
}

void delete_files(char* pattern) { delete_files(std::vector<std::string>{pattern}); }
