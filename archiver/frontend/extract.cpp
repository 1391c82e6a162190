// The A and X commands: entry names matched against a pattern, and entries
// written out to files (asking before an overwrite).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/format/header.h"
#include "archiver/common/codepage.h"
#include "archiver/common/fatal.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/frontend/operations.h"
#include "archiver/frontend/patterns.h"
#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"
#include "archiver/packing/unpack.h"
#include "archiver/platform/console.h"
#include "archiver/platform/names.h"
#include "archiver/platform/output_file.h"

namespace {

constexpr int OUTPUT_PATH_SIZE = 64;  // at most 63 characters, as the stamp calls take

bool is_separator(char c) { return c == '\\' || c == '/'; }

// True when the entry name could lead outside the output directory: an
// absolute name, a drive letter (any ':'), or a ".." component.
bool name_is_unsafe(const char* name) {
  if (is_separator(name[0])) return true;
  if (std::strchr(name, ':') != nullptr) return true;
  const char* part = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || is_separator(*p)) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
      if (*p == '\0') return false;
      part = p + 1;
    }
  }
}

void skip_data(File* f, const ArchiveHeader& h) {
  file_seek(f, static_cast<int64_t>(h.stored_size), SEEK_CUR);
}

// An entry that is not extracted: its data passed over, the run's failure noted.
void skip_entry(const ArchiveHeader& h) {
  skip_data(archive_file, h);
  note_failure();
}

// Whether the entry may take the place of what holds its name: never the
// archive being read (the entries still to be read would be lost) nor
// anything but a file or a link, and a file or a link only when the user says
// so. Says why when not.
bool may_replace(const OutputTarget& target, const ArchiveHeader& h, const char* path) {
  if (output_target_is(target, archive_file)) {
    std::printf("%s not extracted: it is the archive being read.\n", shown_entry(h.name).text);
    return false;
  }
  if (target.kind == TargetKind::other) {
    std::printf("%s not extracted: %s is not a regular file.\n", shown_entry(h.name).text, shown(path).text);
    return false;
  }
  if (!ask_overwrite(shown(path).text)) {
    std::printf("%s not extracted.\n", shown_entry(h.name).text);
    return false;
  }
  return true;
}

// -p: the restored bytes of the entry to standard output, nothing else
// there; a failing check is reported on standard error, and the bytes it
// does not vouch for have gone out already.
void restore_to_output(const ArchiveHeader& h) {
  static File* out = nullptr;
  if (out == nullptr) {
    out = console_results_file();
    if (out == nullptr) stop_write_fail();
    // Written in order and never cut back, as a pipe: the file it goes to
    // may hold what came before (>>) or the lines of other writers.
    out->seekable = false;
  }
  if (unpack_entry(archive_file, out, h) != 0) note_failure();
  if (!file_flush(out)) stop_write_fail();
}

}  // namespace

void extract_entry(ArchiveHeader* h) {
  if (run_options.to_standard_output) return restore_to_output(*h);
  if (name_is_unsafe(h->name)) {
    std::printf("%s not extracted: name leads outside the output directory.\n", shown_entry(h->name).text);
    skip_entry(*h);
    return;
  }

  // -d names a host folder of any length; the folder asked for holds 63 characters.
  const bool folder_given = run_options.output_folder != nullptr;
  const char* prefix = folder_given ? run_options.output_folder
                       : use_output_directory ? output_directory : "";
  const std::string host_name = dos_to_utf8(h->name);  // its code page characters as UTF-8
  char path[HOST_PATH_SIZE];
  const int n = std::snprintf(path, sizeof path, "%s%s", prefix, host_name.c_str());
  const int limit = folder_given ? HOST_PATH_SIZE : OUTPUT_PATH_SIZE;
  if (n < 0 || n >= limit) {
    std::printf("%s not extracted: output name longer than %d characters.\n", shown_entry(h->name).text,
                limit - 1);
    skip_entry(*h);
    return;
  }

  std::printf("Extracting file: %s\n", shown(path).text);
  OutputTarget target;
  const TargetStatus found = output_target_find(prefix, host_name.c_str(), &target);
  if (found == TargetStatus::link_on_the_way) {
    std::printf("%s not extracted: a folder of its name is a symbolic link.\n", shown_entry(h->name).text);
    skip_entry(*h);
    return;
  }
  if (found == TargetStatus::cannot_make) {
    std::printf("Cannot create %s\n", shown(path).text);
    skip_entry(*h);
    return;
  }
  if (target.kind != TargetKind::missing && !may_replace(target, *h, path)) {
    skip_entry(*h);
    return;
  }

  File* out = output_temp_create(&target);
  if (out == nullptr) {
    std::printf("Cannot create %s\n", shown(path).text);
    skip_entry(*h);
    return;
  }
  // A checksum failure has been reported; the file is kept all the same.
  // Data that could not be decoded gives no file.
  const int unpacked = unpack_entry(archive_file, out, *h);
  if (unpacked != 0) note_failure();
  if (unpacked == UNPACK_DAMAGED) {
    output_discard(&target);
    std::printf("%s not extracted.\n", shown_entry(h->name).text);
    return;
  }
  CommitStatus placed = output_commit(&target, h->date, h->time);
  if (placed == CommitStatus::appeared) {
    // Made under the name while the entry was read: asked about as any file there.
    if (!may_replace(target, *h, path)) {
      output_discard(&target);
      note_failure();
      return;
    }
    placed = output_replace(&target);
  }
  switch (placed) {
    case CommitStatus::done:
      break;
    case CommitStatus::write_failed:
      stop_write_fail();
    case CommitStatus::appeared:
    case CommitStatus::rename_failed:
      std::printf("Cannot create %s\n", shown(path).text);
      note_failure();
      break;
  }
}

void extract_files(bool one, char* pattern) {
  open_archive(false);
  bool found = !one;
  for_each_entry(archive_file, [&](ArchiveHeader& h) {
    if (!one) {
      extract_entry(&h);
    } else if (name_matches(h.name, pattern)) {
      extract_entry(&h);
      found = true;
      return false;
    } else {
      skip_data(archive_file, h);
    }
    return true;
  });
  output_folders_release();
  close_archive(false);
  if (!found) {
    std::printf("File not found: %s\n", shown_entry(pattern).text);
    note_failure();
  }
}

namespace {

// Extracts the entries that pick selects from the patterns (every match, or
// the first of each pattern) and passes over the rest.
void extract_selected(const std::vector<std::string>& patterns, bool (PatternSet::*pick)(char*)) {
  PatternSet wanted(patterns);
  open_archive(false);
  for_each_entry(archive_file, [&](ArchiveHeader& h) {
    if ((wanted.*pick)(h.name)) {
      extract_entry(&h);
    } else {
      skip_data(archive_file, h);
    }
    return true;
  });
  output_folders_release();
  close_archive(false);
  wanted.report_unmatched();
}

}  // namespace

void extract_first_matches(const std::vector<std::string>& patterns) {
  extract_selected(patterns, &PatternSet::matches_first);
}

void extract_matching(const std::vector<std::string>& patterns) {
  extract_selected(patterns, &PatternSet::matches);
}
