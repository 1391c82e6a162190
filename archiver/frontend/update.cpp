// The U and Z commands: files added to the archive, or put in place of the
// entries of their names, in one rewrite through the update protocol. Every
// file is looked at before the archive is touched: when none can be added the
// archive stays as it was. The new entries, sorted by name, are merged into
// the old ones so that the archive is the one that adding the files one call
// at a time, in the order given, would give.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/common/codepage.h"
#include "archiver/common/entry_name.h"
#include "archiver/common/fatal.h"
#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"
#include "archiver/format/header.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/frontend/operations.h"
#include "archiver/frontend/update_parallel.h"
#include "archiver/packing/pack.h"
#include "archiver/platform/sources.h"
#include "archiver/platform/names.h"

namespace {

constexpr int64_t LARGEST_SIZE = 2147483647;  // sizes and positions are signed 32-bit
constexpr int64_t FULL_HEADER_SIZE = 2 + HEADER_RECORD_SIZE;
constexpr int64_t END_MARK_SIZE = 2;

// A file that passed the checks: its entry name (upper-cased DOS form, fits
// the name field), where it lies on the host and what it was when checked;
// walked: found by a folder walk (opened again the way the walk went).
struct Addition {
  std::string entry;
  WalkedFile file;
  bool walked;
};

void seek_or_fail(File* f, int64_t offset, int whence) {
  if (!file_seek(f, offset, whence)) stop_archive_write_fail();
}

void refuse(const char* message, const std::string& host_name) {
  std::printf("%s%s\n", message, shown(host_name.c_str()).text);
  note_failure();
}

void refuse_entry(const char* message, const std::string& entry) {
  std::printf("%s%s\n", message, shown_entry(entry.c_str()).text);
  note_failure();
}

// What the checks of the files to add compare with.
struct Checks {
  // The archive's size as the rewrite will write it, with the files taken so
  // far at their largest (storing wins every tie with the length).
  int64_t size = END_MARK_SIZE;
  bool have_archive = false;
  FileId archive;
};

bool take_size(Checks& checks, int64_t length) {
  if (checks.size + FULL_HEADER_SIZE + length > LARGEST_SIZE) return false;
  checks.size += FULL_HEADER_SIZE + length;
  return true;
}

// Checks one file to add (without opening it); on success appends it to out.
void check_file(const std::string& entry, const WalkedFile& file, bool walked, Checks& checks,
                std::vector<Addition>& out) {
  const SourceInfo& info = file.info;
  if (entry.size() >= static_cast<size_t>(NAME_FIELD_SIZE)) {
    // A name with folders fits when they are left out.
    std::printf("Name too long for an archive entry (at most %d characters): %s%s\n",
                NAME_FIELD_SIZE - 1, shown_entry(entry.c_str()).text,
                entry.find('\\') == std::string::npos
                    ? ""
                    : " (add it from inside its folder, or with -j)");
    note_failure();
    return;
  }
  if (!info.regular) {
    return refuse_entry(host_is_special(file.host.c_str()) ? "Not a regular file: " : "Cannot read file: ", entry);
  }
  // Read while it is being written, the new archive would chase its own end.
  if (checks.have_archive && info.id == checks.archive) {
    return refuse_entry("Cannot add the archive to itself: ", entry);
  }
  if (info.size > LARGEST_SIZE) {
    return refuse_entry("File too large for an archive (over 2,147,483,647 bytes): ", entry);
  }
  if (!take_size(checks, info.size)) {
    return refuse_entry("Archive would pass 2,147,483,647 bytes, file not added: ", entry);
  }
  out.push_back({entry, file, walked});
}

std::string upper(std::string s) {
  upcase(s.data());
  return s;
}

// The name given as messages show it: upper-cased, in DOS form.
std::string dos_form(const std::string& given) {
  std::string s = upper(given);
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

// The entry name of host components; false, with the refusal reported, when
// they make none.
bool entry_for(const std::vector<std::string>& parts, const std::string& host_shown,
               std::string* entry) {
  const EntryName e = entry_name_of(parts, run_options.last_component);
  switch (e.status) {
    case EntryStatus::ok:
      *entry = e.entry;
      return true;
    case EntryStatus::nothing_left:
      refuse("Nothing left to store of the name ", host_shown);
      return false;
    case EntryStatus::bad_byte:
      std::printf("Cannot store %s: a \\ or : in the name %s, which an entry name cannot hold\n",
                  shown(host_shown.c_str()).text, shown(e.detail.c_str()).text);
      break;
    case EntryStatus::not_utf8:
    case EntryStatus::not_in_page:
      std::printf("Cannot store %s: %s\n", shown(host_shown.c_str()).text,
                  spelling_refusal(e.status == EntryStatus::not_utf8 ? HostSpelling::not_utf8
                                                                     : HostSpelling::not_in_page,
                                   e.detail)
                      .c_str());
      break;
  }
  note_failure();
  return false;
}

// The components of a host path below the folder root, as the walk found them.
std::vector<std::string> parts_below(const std::string& root, const std::string& host) {
  std::vector<std::string> parts;
  size_t i = root.size() + 1;
  while (i <= host.size()) {
    size_t slash = host.find('/', i);
    if (slash == std::string::npos) slash = host.size();
    if (slash > i) parts.push_back(host.substr(i, slash - i));
    i = slash + 1;
  }
  return parts;
}

// The files that a given name stands for: a folder's regular files, else the
// file. The file read is the one named (its spelling as given first); a
// drive, a root or ".." climbing above the start are not stored, since no
// extraction could follow them.
void collect(const std::string& given, Checks& checks, std::vector<Addition>& out) {
  const std::string shown_given = dos_form(given);
  const PlainPath plain = plain_given_path(given);
  if (plain.parts.empty() && plain.leading_removed) {
    return refuse("Nothing left to store of the name ", shown_given);
  }
  char host[HOST_PATH_SIZE];
  if (!dos_to_host(host_path_of(plain).c_str(), host, sizeof host)) {
    return refuse("Cannot read file: ", shown_given);
  }
  const SourceInfo info = source_info(host);
  std::string entry;
  if (!info.directory) {
    if (!entry_for(plain.parts, given, &entry)) return;
    if (plain.leading_removed && !run_options.last_component) {
      std::printf("Leading parts removed: %s is stored as %s\n", shown(shown_given.c_str()).text,
                  shown_entry(entry.c_str()).text);
    }
    return check_file(entry, WalkedFile{host, host, "", host, info}, false, checks, out);
  }
  if (plain.leading_removed && !run_options.last_component && !plain.parts.empty() &&
      entry_for(plain.parts, given, &entry)) {
    std::printf("Leading parts removed: %s is stored as %s\n", shown(shown_given.c_str()).text,
                shown_entry(entry.c_str()).text);
  }
  const std::string root = host;
  walk_folder(root, [&](const WalkedFile& file, const std::string& relative, WalkFound found) {
    std::vector<std::string> parts = plain.parts;
    for (std::string& p : parts_below(root, file.path)) parts.push_back(std::move(p));
    // Refusals of what is not read name it as the entry it would be.
    const std::string named = upper(dos_form(host_path_of(PlainPath{"", parts, false})));
    if (found == WalkFound::link_outside) return refuse("Link not followed: ", named);
    if (found == WalkFound::not_regular) return refuse("Cannot read file: ", named);
    if (found == WalkFound::unreadable) {
      return refuse("Cannot read folder: ", relative.empty() ? shown_given : named);
    }
    std::string walked;
    if (!entry_for(parts, file.path, &walked)) return;
    check_file(walked, file, true, checks, out);
  });
}

// Of the files that come to one entry name the first given or found is added;
// each other one is reported by both names and not added. The same file
// named twice is added once.
std::vector<Addition> without_clashes(std::vector<Addition> added) {
  std::stable_sort(added.begin(), added.end(),
                   [](const Addition& a, const Addition& b) { return a.entry < b.entry; });
  std::vector<Addition> kept;
  for (Addition& a : added) {
    if (!kept.empty() && kept.back().entry == a.entry) {
      if (kept.back().file.info.id == a.file.info.id) continue;
      std::printf("%s and %s are both entry %s: %s is not added\n",
                  shown(kept.back().file.path.c_str()).text, shown(a.file.path.c_str()).text,
                  shown_entry(a.entry.c_str()).text, shown(a.file.path.c_str()).text);
      note_failure();
      continue;
    }
    kept.push_back(std::move(a));
  }
  return kept;
}

void say_changed(const std::string& entry) {
  std::printf("\n%s changed while it was read; not added\n", shown_entry(entry.c_str()).text);
  note_failure();
}

void say_adding(const char* entry, bool updating) {
  std::printf(updating ? "Updating existing file: %s  " : "Adding new file: %s  ", shown_entry(entry).text);
}

// Opens the file of an Addition: the very file checked, or none (nothing
// swapped in meanwhile is read). Safe on any thread.
File* open_addition(const void* addition, SourceInfo* info) {
  const Addition& a = *static_cast<const Addition*>(addition);
  return a.walked ? host_open_walked(a.file, info) : host_open_regular(a.file.host.c_str(), info, &a.file.info.id);
}

// Packs one file as a new entry at the new archive's position; false when it
// can no longer be read.
bool add_entry(const Addition& a, bool updating, const FileId& new_archive) {
  SourceInfo info;
  File* source = open_addition(&a, &info);
  if (source == nullptr || info.id == new_archive) {
    if (source != nullptr) file_close(source);
    refuse_entry("Cannot read file: ", a.entry);
    return false;
  }
  ArchiveHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.name, a.entry.c_str(), a.entry.size() + 1);
  h.date = info.date;
  h.time = info.time;
  say_adding(h.name, updating);

  const int64_t header_position = file_tell(archive_file);
  current_stowage = STOWAGE_CRUNCHED;
  const uint16_t date_before = newest_date, time_before = newest_time;
  write_header(h, archive_file);  // provisional: stored_size, crc and file_length 0
  if (!pack_entry(source, archive_file, &h)) {
    // What was written goes: the next entry takes its place, and the
    // archive's date is not this file's.
    file_close(source);
    seek_or_fail(archive_file, header_position, SEEK_SET);
    newest_date = date_before;
    newest_time = time_before;
    say_changed(a.entry);
    return false;
  }
  seek_or_fail(archive_file, header_position, SEEK_SET);
  write_header(h, archive_file);
  seek_or_fail(archive_file, h.stored_size, SEEK_CUR);
  file_close(source);
  return true;
}

void copy_old_entry(const ArchiveHeader& old, unsigned char stowage) {
  current_stowage = stowage;  // packing a new entry meanwhile changed it
  write_header(old, archive_file);
  copy_through(old_archive_file, archive_file, old.stored_size);
}

// Files packed ahead on other threads, when there are.
PackAhead* ahead = nullptr;

// add_entry for added[i], taken from the files packed ahead where it can be.
bool add_next(const std::vector<Addition>& added, size_t i, bool updating, const FileId& new_archive) {
  if (ahead == nullptr) return add_entry(added[i], updating, new_archive);
  const PackedAhead outcome = pack_ahead_wait(ahead, i);
  switch (outcome) {
    case PackedAhead::unreadable:
      refuse_entry("Cannot read file: ", added[i].entry);
      return false;
    case PackedAhead::redo:
      return add_entry(added[i], updating, new_archive);
    case PackedAhead::packed:
    case PackedAhead::changed:
      break;
  }
  say_adding(added[i].entry.c_str(), updating);
  pack_ahead_write(ahead, i);
  if (outcome == PackedAhead::packed) return true;
  say_changed(added[i].entry);
  return false;
}

// Each new entry goes before the first old entry whose name is not smaller,
// in place of it when the names are equal; new entries meeting at one old
// entry stand in name order. That is where one call per file puts them.
void merge(const std::vector<Addition>& added) {
  FileId self;
  open_file_id(archive_file, &self);
  std::vector<PackAheadFile> files;
  files.reserve(added.size());
  for (const Addition& a : added) files.push_back({a.entry.c_str(), &a});
  ahead = pack_ahead_start(files, self, open_addition);
  size_t next = 0;
  if (old_archive_file != nullptr) {
    for_each_entry(old_archive_file, [&](const ArchiveHeader& old) {
      const unsigned char old_stowage = current_stowage;
      while (next < added.size() && std::strcmp(added[next].entry.c_str(), old.name) < 0) {
        add_next(added, next++, false, self);
      }
      if (next < added.size() && std::strcmp(added[next].entry.c_str(), old.name) == 0) {
        const int64_t data = file_tell(old_archive_file);
        if (add_next(added, next++, true, self)) {
          seek_or_fail(old_archive_file, data + old.stored_size, SEEK_SET);
          return true;
        }
      }
      copy_old_entry(old, old_stowage);
      return true;
    });
  }
  while (next < added.size()) add_next(added, next++, false, self);
  pack_ahead_end(ahead);
  ahead = nullptr;
}

}  // namespace

void update_archive(const std::vector<std::string>& names) {
  begin_update();
  Checks checks;
  // An old archive that cannot be walked to its end mark stops the rewrite
  // at its damage, whatever is added.
  const int64_t old_size = archive_rewritten_size();
  if (old_size > 0) checks.size = old_size;
  checks.have_archive = current_archive_id(&checks.archive);
  std::vector<Addition> added;
  for (const std::string& given : names) collect(given, checks, added);
  std::vector<Addition> last = without_clashes(std::move(added));
  if (last.empty()) {
    end_update_untouched();  // nothing to add: no rewrite, no backup
    return;
  }
  open_archive(true);
  merge(last);
  write_end_mark(archive_file);
  close_archive(true);
}

void update_archive(char* name) { update_archive(std::vector<std::string>{name}); }
