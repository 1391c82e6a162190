// The archive's lifecycle: opening for reading or update (lock, backup
// question, rename that never replaces, new archive made exclusively with the
// old one's permissions), closing (sync, the very backup made deleted, stamp),
// copying stored data, and file date stamps. Every change an update makes is
// recorded with the guard, which puts the previous archive back when the run
// is stopped before the new archive is complete.
#include "archiver/frontend/lifecycle.h"

#include <cstdio>
#include <cstring>

#include "archiver/common/fatal.h"
#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"
#include "archiver/format/header.h"
#include "archiver/platform/lock.h"
#include "archiver/platform/names.h"
#include "archiver/platform/update_guard.h"

File* archive_file = nullptr;
File* old_archive_file = nullptr;

namespace {

// Host paths fixed when the update began, so that the new archive takes the
// old one's spelling and place, and the backup deleted is the one made.
char archive_host[HOST_PATH_SIZE];
char backup_host[HOST_PATH_SIZE];
// The backup's name in messages: backup_name, or its host path when a link
// led the archive elsewhere.
char backup_shown[HOST_PATH_SIZE];
bool update_begun = false;
bool backup_made = false;
FileId backup_id;


void host_name(const char* dos_name, char* host) {
  if (!dos_to_host(dos_name, host, HOST_PATH_SIZE)) {
    std::snprintf(host, HOST_PATH_SIZE, "%s", dos_name);
  }
}

// path with the extension of its last component (from its first '.') replaced
// by ".BAK"; false when it does not fit.
bool backup_path_of(const char* path, char* out) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash == nullptr ? path : slash + 1;
  const char* dot = std::strchr(base, '.');
  const size_t stem = dot == nullptr ? std::strlen(path) : static_cast<size_t>(dot - path);
  if (stem + 5 > static_cast<size_t>(HOST_PATH_SIZE)) return false;
  std::memcpy(out, path, stem);
  std::memcpy(out + stem, ".BAK", 5);
  return true;
}

void resolve_names() {
  char given[HOST_PATH_SIZE];
  host_name(archive_name, given);
  if (!host_follow_link(given, archive_host, HOST_PATH_SIZE)) {
    fatal_abort("Cannot read archive: ", archive_name);
  }
  if (std::strcmp(given, archive_host) == 0) {
    host_name(backup_name, backup_host);
    std::snprintf(backup_shown, sizeof backup_shown, "%s", backup_name);
  } else {
    if (!backup_path_of(archive_host, backup_host)) fatal_abort("Cannot rename to ", backup_name);
    std::snprintf(backup_shown, sizeof backup_shown, "%s", backup_host);
  }
}

bool is_complete_archive(const char* host) {
  File* f = host_open_read(host);
  if (f == nullptr) return false;
  const bool complete = walk_to_end_mark(f, nullptr);
  file_close(f);
  return complete;
}

// After a run was killed mid-update, the complete archive is the backup.
bool update_was_cut_off() {
  return is_complete_archive(backup_host) && !is_complete_archive(archive_host);
}

char cut_off_text[HOST_PATH_SIZE + 80];

const char* cut_off_message() {
  std::snprintf(cut_off_text, sizeof cut_off_text,
                ": Incomplete (an update was cut off); the complete archive is %s", backup_shown);
  return cut_off_text;
}

void open_for_update() {
  if (!update_begun) begin_update();
  newest_date = 0;
  newest_time = 0;
  backup_made = false;
  if (host_is_special(backup_host)) fatal_abort(backup_shown, ": Not a regular file");
  File* existing_backup = host_open_read(backup_host);
  if (existing_backup != nullptr) {
    file_close(existing_backup);
    std::fprintf(question_stream(), "WARNING: Backup copy %s exists!", shown(backup_shown).text);
    if (!ask_yes_no("  Delete it (y/n)? ")) fatal_abort(archive_name, ": Old backup not deleted");
    host_remove(backup_host);
  }
  File* old = host_open_read(archive_host);
  if (old != nullptr) {
    FileId old_id;
    open_file_id(old, &old_id);
    guard_hold();
    if (!host_rename_noreplace(archive_host, backup_host)) {
      guard_release();
      fatal_abort("Cannot rename to ", backup_shown);
    }
    backup_made = true;
    backup_id = old_id;
    guard_backup_made(old_id);
    guard_release();
    // The file opened before the rename is the backup: no other file can take its place.
    old_archive_file = old;
    guard_hold();
    archive_file = host_create_exclusive(archive_host, old_archive_file);
    if (archive_file == nullptr) {
      guard_release();
      fatal_abort("Cannot create new archive: ", archive_name);
    }
  } else {
    std::printf("Creating new archive: %s\n", shown(archive_name).text);
    old_archive_file = nullptr;
    guard_hold();
    archive_file = host_create_exclusive(archive_host, nullptr);
    if (archive_file == nullptr) {
      guard_release();
      fatal_abort("Cannot create archive: ", archive_name);
    }
  }
  FileId created;
  open_file_id(archive_file, &created);
  guard_new_archive(created);
  guard_release();
}

}  // namespace

void begin_update() {
  // The backup question would otherwise offer the archive itself for deletion.
  if (same_ignoring_case(archive_name, backup_name)) {
    fatal_abort(archive_name, ": Archive and its backup have the same name");
  }
  resolve_names();
  if (host_is_special(archive_host)) fatal_abort(archive_name, ": Not a regular file");
  // The signal handler prints these as they are: control bytes masked here.
  guard_arm(archive_host, backup_host, shown(archive_name).text, shown(backup_shown).text);
  update_begun = true;
  switch (archive_lock(archive_host)) {
    case LockResult::held:
    case LockResult::no_place:  // nothing can be changed there; the rename says so
      break;
    case LockResult::busy:
      fatal_abort(archive_name, ": Being changed by another run; nothing done");
    case LockResult::failed:
      fatal_abort("Cannot lock archive: ", archive_name);
  }
  if (update_was_cut_off()) fatal_abort(archive_name, cut_off_message());
}

void end_update_untouched() {
  guard_disarm();
  update_begun = false;
}

int64_t archive_rewritten_size() {
  File* f = host_open_read(archive_host);
  if (f == nullptr) return 0;
  int64_t size = 0;
  const bool complete = walk_to_end_mark(f, &size);
  file_close(f);
  return complete ? size : -1;
}

bool current_archive_id(FileId* id) { return path_file_id(archive_host, id); }

void open_archive(bool update) {
  if (update) {
    open_for_update();
    return;
  }
  // The backup an update would have left: beside the target of a link.
  resolve_names();
  if (!same_ignoring_case(archive_name, backup_name) && update_was_cut_off()) {
    // An update under way looks the same until it ends; it was not cut off.
    if (archive_lock_busy(archive_host)) {
      std::printf("WARNING: %s: Being changed by another run; the complete archive is %s until "
                  "it ends\n", shown(archive_name).text, shown(backup_shown).text);
    } else {
      std::printf("WARNING: %s%s\n", shown(archive_name).text, shown(cut_off_message()).text);
    }
    note_failure();  // what is read is not the whole archive
  }
  if (dos_is_special(archive_name)) fatal_abort(archive_name, ": Not a regular file");
  archive_file = dos_open_read(archive_name);
  if (archive_file == nullptr) fatal_abort("Cannot read archive: ", archive_name);
}

void close_archive(bool update) {
  if (!update) {
    file_close(archive_file);
    archive_file = nullptr;
    return;
  }
  // The new archive is on disk before the only other copy goes.
  if (!file_sync(archive_file)) stop_archive_write_fail();
  if (!file_close(archive_file)) stop_archive_write_fail();
  archive_file = nullptr;
  guard_hold();
  guard_committed();
  guard_release();
  if (old_archive_file != nullptr) {
    file_close(old_archive_file);
    old_archive_file = nullptr;
  }
  if (backup_made) host_remove_if(backup_host, backup_id);
  backup_made = false;
  host_set_stamp(archive_host, newest_date, newest_time);
  guard_disarm();
  update_begun = false;
}

void copy_through(File* from, File* to, int32_t count) {
  if (count <= 0) return;
  bool write_failed = false;
  int64_t copied = file_copy(from, to, count, &write_failed);
  if (write_failed) stop_archive_write_fail();
  // The source ended inside the entry's data: copying on would give the new
  // archive a header whose data is not there.
  if (copied < count) fatal_abort(archive_name, ": Archive length error");
}

bool get_file_stamp(const char* name, uint16_t* date, uint16_t* time) {
  return host_get_stamp(name, date, time);
}

void set_file_stamp(const char* name, uint16_t date, uint16_t time) {
  host_set_stamp(name, date, time);
}
