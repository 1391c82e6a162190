// The A, X and D commands: entry names matched against a pattern, entries
// written out to files (asking before an overwrite), and entries deleted by
// rewriting the archive through the update protocol.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archiver/format/header.h"
#include "archiver/common/fatal.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/frontend/operations.h"
#include "archiver/common/run_state.h"
#include "archiver/packing/unpack.h"
#include "archiver/platform/names.h"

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

// Steps s on to its next '.' or its end.
char* to_dot_or_end(char* s) {
  while (*s != '\0' && *s != '.') ++s;
  return s;
}

}  // namespace

bool name_matches(char* name, char* pattern) {
  upcase(name);
  upcase(pattern);
  char* n = name;
  char* p = pattern;
  while (*n != '\0' || *p != '\0') {
    if (*p == '?' && *n == '\0') return false;  // '?' stands for one character, never the end
    if (*n == *p || *p == '?') {
      ++n;
      ++p;
    } else if (*p != '*') {
      return false;
    } else {
      n = to_dot_or_end(n);
      p = to_dot_or_end(p);
    }
  }
  return true;
}

void extract_entry(ArchiveHeader* h) {
  if (name_is_unsafe(h->name)) {
    std::printf("%s not extracted: name leads outside the output directory.\n", h->name);
    skip_data(archive_file, *h);
    return;
  }

  char path[OUTPUT_PATH_SIZE];
  const char* prefix = use_output_directory ? output_directory : "";
  const int n = std::snprintf(path, sizeof path, "%s%s", prefix, h->name);
  if (n < 0 || n >= OUTPUT_PATH_SIZE) {
    std::printf("%s not extracted: output name longer than %d characters.\n", h->name,
                OUTPUT_PATH_SIZE - 1);
    skip_data(archive_file, *h);
    return;
  }

  std::printf("Extracting file: %s\n", path);
  // Created anew, the archive would lose the entries still to be read.
  if (dos_names_open_file(path, archive_file)) {
    std::printf("%s not extracted: it is the archive being read.\n", h->name);
    skip_data(archive_file, *h);
    return;
  }
  if (dos_exists(path)) {
    std::printf("WARNING: File %s already exists!", path);
    if (!ask_yes_no("  Overwrite it (y/n)? ")) {
      std::printf("%s not extracted.\n", h->name);
      skip_data(archive_file, *h);
      return;
    }
  }

  File* out = dos_create(path);
  if (out == nullptr) {
    std::printf("Cannot create %s\n", path);
    skip_data(archive_file, *h);
    return;
  }
  unpack_entry(archive_file, out, *h);
  if (!file_close(out)) stop_write_fail();
  set_file_stamp(path, h->date, h->time);
}

void extract_files(bool one, char* pattern) {
  open_archive(false);
  ArchiveHeader h;
  bool found = !one;
  while (read_header(&h, archive_file) == 1) {
    if (!one) {
      extract_entry(&h);
    } else if (name_matches(h.name, pattern)) {
      extract_entry(&h);
      found = true;
      break;
    } else {
      skip_data(archive_file, h);
    }
  }
  close_archive(false);
  if (!found) std::printf("File not found: %s\n", pattern);
}

void delete_files(char* pattern) {
  open_archive(true);
  bool found = false;
  ArchiveHeader h;
  while (read_header(&h, old_archive_file) == 1) {
    if (name_matches(h.name, pattern)) {
      skip_data(old_archive_file, h);
      std::printf("Deleting file: %s\n", h.name);
      found = true;
    } else {
      write_header(h, archive_file);
      copy_through(old_archive_file, archive_file, h.stored_size);
    }
  }
  current_stowage = STOWAGE_END;
  std::memset(&h, 0, sizeof h);
  write_header(h, archive_file);
  close_archive(true);
  if (!found) std::printf("File not found: %s\n", pattern);
}
