// The A and X commands: entry names matched against a pattern, and entries
// written out to files (asking before an overwrite).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archiver/format/header.h"
#include "archiver/common/codepage.h"
#include "archiver/common/fatal.h"
#include "archiver/frontend/extract_ahead.h"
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

namespace {

enum class PathStatus { fits, unsafe, too_long };

// The entry's output path: prefix (the output folder, or "") and the entry's
// name in host characters.
PathStatus output_path(const ArchiveHeader& h, const char** prefix, std::string* host_name,
                       char (&path)[HOST_PATH_SIZE]) {
  if (name_is_unsafe(h.name)) return PathStatus::unsafe;
  // -d names a host folder of any length; the folder asked for holds 63 characters.
  const bool folder_given = run_options.output_folder != nullptr;
  *prefix = folder_given ? run_options.output_folder : use_output_directory ? output_directory : "";
  *host_name = dos_to_utf8(h.name);  // its code page characters as UTF-8
  const int n = std::snprintf(path, sizeof path, "%s%s", *prefix, host_name->c_str());
  const int limit = folder_given ? HOST_PATH_SIZE : OUTPUT_PATH_SIZE;
  return n < 0 || n >= limit ? PathStatus::too_long : PathStatus::fits;
}

// The restored file, complete in target.temp (unpacked: unpack_entry's
// result), put in place or dropped; written tells that it is flushed and
// stamped already.
void place_entry(const ArchiveHeader& h, const char* path, OutputTarget& target, int unpacked, bool written) {
  // A checksum failure has been reported; the file is kept all the same.
  // Data that could not be decoded gives no file.
  if (unpacked != 0) note_failure();
  if (unpacked == UNPACK_DAMAGED) {
    output_discard(&target);
    std::printf("%s not extracted.\n", shown_entry(h.name).text);
    return;
  }
  CommitStatus placed = written ? output_commit_written(&target) : output_commit(&target, h.date, h.time);
  if (placed == CommitStatus::appeared) {
    // Made under the name while the entry was read: asked about as any file there.
    if (!may_replace(target, h, path)) {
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

// The entry, from the archive's place at its data, written into a new file
// for the target and put in place.
void write_entry(const ArchiveHeader& h, const char* path, OutputTarget& target) {
  File* out = output_temp_create(&target);
  if (out == nullptr) {
    std::printf("Cannot create %s\n", shown(path).text);
    skip_entry(h);
    return;
  }
  place_entry(h, path, target, unpack_entry(archive_file, out, h), false);
}

}  // namespace

void extract_entry(ArchiveHeader* h) {
  if (run_options.to_standard_output) return restore_to_output(*h);
  const char* prefix = "";
  std::string host_name;
  char path[HOST_PATH_SIZE];
  switch (output_path(*h, &prefix, &host_name, path)) {
    case PathStatus::fits:
      break;
    case PathStatus::unsafe:
      std::printf("%s not extracted: name leads outside the output directory.\n", shown_entry(h->name).text);
      skip_entry(*h);
      return;
    case PathStatus::too_long:
      std::printf("%s not extracted: output name longer than %d characters.\n", shown_entry(h->name).text,
                  (run_options.output_folder != nullptr ? HOST_PATH_SIZE : OUTPUT_PATH_SIZE) - 1);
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
  write_entry(*h, path, target);
}

namespace {

// Entries restored ahead on worker threads and put in place here in their
// order. Only the plain case goes ahead: a name of one component, safe, that
// fits, and that nothing holds in the output folder yet, nor an entry still
// out (ignoring the case of a to z, as names are found); every other entry
// waits until those before it are in place and is extracted as above. Entries
// going ahead print nothing until their turn, so that the messages come as
// one thread prints them.
struct Pending {
  AheadJob job;
  OutputTarget target;
  std::string path;
  std::string key;  // its name upper-cased, in names_out
};

struct Extraction {
  ExtractAhead* ahead = nullptr;
  bool one_thread = false;  // set once a worker could not make a file
  std::deque<std::unique_ptr<Pending>> out;
  std::unordered_set<std::string> names_out;
};

std::string name_key(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = upcase_letter(c);
  return key;
}

// The files of the entries still out, dropped once no worker is at work:
// they are made again here in their turn. What they took of the disk (room,
// files) is free for the entry before them, as it is with one thread.
void drop_files_out(Extraction& x) {
  extract_ahead_quiet(x.ahead);
  for (const auto& e : x.out) {
    file_close(e->job.out);
    e->job.out = nullptr;
  }
}

// The first entry out: its turn.
void finish_first(Extraction& x) {
  std::unique_ptr<Pending> e = std::move(x.out.front());
  x.out.pop_front();
  x.names_out.erase(e->key);
  AheadJob& job = e->job;
  std::printf("Extracting file: %s\n", shown(e->path.c_str()).text);
  extract_ahead_wait(x.ahead, &job);
  if (job.out == nullptr || job.out->failed) {
    // Not made or not written beside: made here, as one thread makes it,
    // from the entry's data, with no worker at work meanwhile and nothing
    // of the entries behind it on the disk, so that it fails, and says what
    // it says before, as with one thread. The folder takes no unnamed file,
    // or the disk no more: the rest of the command goes on one thread.
    drop_files_out(x);
    file_close(job.out);
    job.out = nullptr;
    x.one_thread = true;
    const int64_t back = file_tell(archive_file);
    const unsigned char stowage_now = current_stowage;
    current_stowage = job.stowage;
    if (!file_seek(archive_file, job.data_offset, SEEK_SET)) fatal_abort("Cannot read archive: ", archive_name);
    write_entry(job.h, e->path.c_str(), e->target);
    current_stowage = stowage_now;
    if (!file_seek(archive_file, back, SEEK_SET)) fatal_abort("Cannot read archive: ", archive_name);
    return;
  }
  output_target_take(&e->target, job.out);
  job.out = nullptr;
  std::fputs(job.said.c_str(), stdout);
  place_entry(job.h, e->path.c_str(), e->target, job.unpacked, true);
}

void finish_all(Extraction& x) {
  while (!x.out.empty()) finish_first(x);
  output_folders_tidy();
}

// Hands the entry to the workers when it is a plain case (it is then passed
// over here); false when it is to be extracted in its turn.
bool go_ahead(Extraction& x, const ArchiveHeader& h) {
  if (x.ahead == nullptr || x.one_thread || run_options.to_standard_output) return false;
  if (std::strchr(h.name, '\\') != nullptr || std::strchr(h.name, '/') != nullptr) return false;
  auto e = std::make_unique<Pending>();
  const char* prefix = "";
  std::string host_name;
  char path[HOST_PATH_SIZE];
  if (output_path(h, &prefix, &host_name, path) != PathStatus::fits) return false;
  e->key = name_key(host_name);
  if (x.names_out.count(e->key) != 0) return false;
  // The entries out all go into the output folder itself, which stays kept
  // while they are out: only entries of other folders, extracted in their
  // turn once none is out, make the kept folders change.
  if (output_target_find(prefix, host_name.c_str(), &e->target) != TargetStatus::found ||
      e->target.kind != TargetKind::missing) {
    return false;
  }
  // No room may be left at all: no worker could be started.
  while (!x.out.empty() && x.out.size() >= extract_ahead_room(x.ahead)) finish_first(x);
  // Those put in place may have turned the rest of the command to one thread.
  if (x.one_thread) return false;
  e->path = path;
  e->job.h = h;
  e->job.stowage = current_stowage;
  e->job.data_offset = file_tell(archive_file);
  e->job.folder_fd = e->target.folder_fd;
  x.names_out.insert(e->key);
  extract_ahead_give(x.ahead, &e->job);
  x.out.push_back(std::move(e));
  skip_data(archive_file, h);
  return true;
}

void extract_in_order(Extraction& x, ArchiveHeader& h) {
  if (go_ahead(x, h)) return;
  finish_all(x);
  extract_entry(&h);
}

// The walk of the headers with entries out: a header that would stop the
// program (or print) waits until they are in place.
template <class Visit>
void walk_entries(Extraction& x, Visit visit) {
  ArchiveHeader h;
  for (;;) {
    if (!x.out.empty() && !next_header_is_plain(archive_file)) finish_all(x);
    if (read_header(&h, archive_file) != 1 || !visit(h)) break;
  }
  finish_all(x);
}

void start(Extraction& x) {
  open_archive(false);
  if (!run_options.to_standard_output) x.ahead = extract_ahead_start(archive_file);
}

void end(Extraction& x) {
  finish_all(x);
  extract_ahead_end(x.ahead);
  x.ahead = nullptr;
  output_folders_release();
  close_archive(false);
}

}  // namespace

void extract_files(bool one, char* pattern) {
  Extraction x;
  start(x);
  bool found = !one;
  walk_entries(x, [&](ArchiveHeader& h) {
    if (!one) {
      extract_in_order(x, h);
    } else if (name_matches(h.name, pattern)) {
      extract_entry(&h);
      found = true;
      return false;
    } else {
      skip_data(archive_file, h);
    }
    return true;
  });
  end(x);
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
  Extraction x;
  start(x);
  walk_entries(x, [&](ArchiveHeader& h) {
    if ((wanted.*pick)(h.name)) {
      extract_in_order(x, h);
    } else {
      skip_data(archive_file, h);
    }
    return true;
  });
  end(x);
  wanted.report_unmatched();
}

}  // namespace

void extract_first_matches(const std::vector<std::string>& patterns) {
  extract_selected(patterns, &PatternSet::matches_first);
}

void extract_matching(const std::vector<std::string>& patterns) {
  extract_selected(patterns, &PatternSet::matches);
}
