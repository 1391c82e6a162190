// The archive's lifecycle: opening for reading or update (lock, backup
// question, the new archive written without a name beside the old one),
// closing (stamp, sync, the new archive put in place while the previous one
// becomes the backup, the very backup made deleted), copying stored data.
// The archive's name holds the previous archive until the new one is
// complete. Every step an update takes is recorded with the guard, which
// undoes it when the run is stopped before the end.
#include "archiver/frontend/lifecycle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archiver/common/fatal.h"
#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"
#include "archiver/format/header.h"
#include "archiver/frontend/standard_archive.h"
#include "archiver/platform/lock.h"
#include "archiver/platform/names.h"
#include "archiver/platform/signals.h"
#include "archiver/platform/update_guard.h"

File* archive_file = nullptr;
File* old_archive_file = nullptr;

namespace {

// The names, resolved once when the operation opens the archive, so that the
// new archive takes the old one's spelling and place, and the backup deleted
// is the one made. The backup is shown as backup_name, or as its host path
// when a link led the archive elsewhere.
ArchiveNames names;
bool update_begun = false;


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
  names.given = archive_name;
  std::snprintf(names.shown, sizeof names.shown, "%s", shown(archive_name).text);
  char given[HOST_PATH_SIZE];
  host_name(archive_name, given);
  if (!host_follow_link(given, names.host, HOST_PATH_SIZE)) {
    fatal_abort("Cannot read archive: ", archive_name);
  }
  const char* backup_label = backup_name;
  if (std::strcmp(given, names.host) == 0) {
    host_name(backup_name, names.backup_host);
  } else {
    if (!backup_path_of(names.host, names.backup_host)) fatal_abort("Cannot rename to ", backup_name);
    backup_label = names.backup_host;
  }
  std::snprintf(names.backup_shown, sizeof names.backup_shown, "%s", shown(backup_label).text);
  if (!lock_path_for(names.backup_host, names.lock_host, sizeof names.lock_host)) {
    names.lock_host[0] = '\0';
  }
}

bool is_complete_archive(const char* host) {
  File* f = host_open_read(host);
  if (f == nullptr) return false;
  const bool complete = walk_to_end_mark(f, nullptr);
  file_close(f);
  return complete;
}

// The one state a kill can leave that needs a word: where the folder takes no
// hard links, the previous archive is renamed to the backup an instant before
// the new one takes its name; a kill then leaves the backup alone.
bool update_was_cut_off() {
  return !host_name_taken(names.host) && is_complete_archive(names.backup_host);
}

char cut_off_text[HOST_PATH_SIZE + 80];

const char* cut_off_message() {
  std::snprintf(cut_off_text, sizeof cut_off_text,
                ": Missing (an update was cut off); the complete archive is %s", names.backup_shown);
  return cut_off_text;
}

char lock_text[ARCHIVE_NAME_SIZE + 2 * HOST_PATH_SIZE + 64];

const char* lock_failure(int error) {
  std::snprintf(lock_text, sizeof lock_text, "%s (lock file %s: %s)", archive_name,
                names.lock_host, std::strerror(error));
  return lock_text;
}

bool had_old = false;
FileId old_id;
char new_hidden[HOST_PATH_SIZE];  // the new archive's hidden name, or "" while it has none

void open_for_update() {
  if (!update_begun) begin_update();
  newest_date = 0;
  newest_time = 0;
  had_old = false;
  if (host_is_special(names.backup_host)) fatal_abort(names.backup_shown, ": Not a regular file");
  File* existing_backup = host_open_read(names.backup_host);
  if (existing_backup != nullptr) {
    file_close(existing_backup);
    std::fprintf(question_stream(), "WARNING: Backup copy %s exists!", names.backup_shown);
    if (!ask_yes_no("  Delete it (y/n)? ")) fatal_abort(archive_name, ": Old backup not deleted");
    host_remove(names.backup_host);
  } else if (host_name_taken(names.backup_host)) {
    // A folder, a dangling link or a file this user cannot open: the backup
    // could never be made, so nothing is packed for nothing.
    errno = EEXIST;
    fatal_abort("Cannot rename to ", names.backup_shown);
  }
  File* old = host_open_read(names.host);
  if (old == nullptr && host_name_taken(names.host)) fatal_abort("Cannot read archive: ", archive_name);
  if (old != nullptr) {
    // Found out now rather than after every file is packed, and before a
    // backup this user could not remove again is linked.
    if (!host_may_replace(names.host)) fatal_abort("Cannot create new archive: ", archive_name);
    open_file_id(old, &old_id);
    had_old = true;
    old_archive_file = old;  // read in place: the archive itself is never changed
    archive_file = host_create_unnamed(names.host, old, new_hidden, sizeof new_hidden);
    if (archive_file == nullptr) fatal_abort("Cannot create new archive: ", archive_name);
  } else {
    std::printf("Creating new archive: %s\n", shown(archive_name).text);
    old_archive_file = nullptr;
    archive_file = host_create_unnamed(names.host, nullptr, new_hidden, sizeof new_hidden);
    if (archive_file == nullptr) fatal_abort("Cannot create archive: ", archive_name);
  }
  FileId created;
  open_file_id(archive_file, &created);
  guard_hold();
  guard_new_archive(created, new_hidden, had_old);
  guard_release();
}

// The complete, synced new archive takes the archive's name. With hard links
// the previous archive becomes the backup first as a second name, so that the
// archive's name always holds a complete archive; without them the previous
// archive is renamed to the backup and the new one takes its name right after.
void put_in_place() {
  guard_hold();
  if (new_hidden[0] == '\0') {
    if (!host_name_unnamed(archive_file, names.host, new_hidden, sizeof new_hidden)) {
      guard_release();
      fatal_abort("Cannot create new archive: ", archive_name);
    }
    guard_new_named(new_hidden);
  }
  guard_release();
  if (!file_close(archive_file)) {
    archive_file = nullptr;
    stop_archive_write_fail();
  }
  archive_file = nullptr;
  guard_hold();
  if (!had_old) {
    if (!host_rename_noreplace(new_hidden, names.host)) {
      guard_release();
      fatal_abort("Cannot create archive: ", archive_name);
    }
  } else if (host_link(names.host, names.backup_host)) {
    guard_backup_linked(old_id);
    if (!host_rename(new_hidden, names.host)) {
      guard_release();
      fatal_abort("Cannot create new archive: ", archive_name);
    }
  } else {
    if (errno == EEXIST || !host_rename_noreplace(names.host, names.backup_host)) {
      guard_release();
      fatal_abort("Cannot rename to ", names.backup_shown);
    }
    guard_backup_moved(old_id);
    if (!host_rename_noreplace(new_hidden, names.host)) {
      guard_release();
      fatal_abort("Cannot create new archive: ", archive_name);
    }
  }
  guard_committed();
  guard_release();
}

}  // namespace

void begin_update() {
  if (archive_is_standard_stream()) {
    // A new archive: nothing to lock or keep; a file-size limit on standard
    // output (or on a scratch file) is a write that fails, as for any archive.
    ignore_size_limit_signal();
    return;
  }
  // The backup question would otherwise offer the archive itself for deletion.
  if (same_ignoring_case(archive_name, backup_name)) {
    fatal_abort(archive_name, ": Archive and its backup have the same name");
  }
  resolve_names();
  if (host_is_special(names.host)) fatal_abort(archive_name, ": Not a regular file");
  guard_arm(names);
  update_begun = true;
  if (names.lock_host[0] == '\0') {
    std::snprintf(names.lock_host, sizeof names.lock_host, "%s", names.backup_host);
    fatal_abort("Cannot lock archive: ", lock_failure(ENAMETOOLONG));
  }
  switch (backup_lock(names.lock_host)) {
    case LockResult::held:
      break;
    case LockResult::busy:
      fatal_abort(archive_name, ": Being changed by another run; nothing done");
    case LockResult::failed:
      fatal_abort("Cannot lock archive: ", lock_failure(errno));
  }
  if (update_was_cut_off()) fatal_abort(archive_name, cut_off_message());
}

void end_update_untouched() {
  guard_disarm();
  update_begun = false;
}

int64_t archive_rewritten_size() {
  if (archive_is_standard_stream()) return 0;
  File* f = host_open_read(names.host);
  if (f == nullptr) return 0;
  int64_t size = 0;
  const bool complete = walk_to_end_mark(f, &size);
  file_close(f);
  return complete ? size : -1;
}

bool current_archive_id(FileId* id) {
  if (archive_is_standard_stream()) return standard_archive_id(id);
  return path_file_id(names.host, id);
}

void open_archive(bool update) {
  if (archive_is_standard_stream()) return open_standard_archive(update);
  if (update) {
    open_for_update();
    return;
  }
  // The backup an update would have left: beside the target of a link.
  resolve_names();
  if (!same_ignoring_case(archive_name, backup_name) && update_was_cut_off()) {
    // An update under way looks the same until it ends; it was not cut off.
    if (backup_lock_busy(names.lock_host)) {
      std::printf("WARNING: %s: Being changed by another run; the complete archive is %s until "
                  "it ends\n", names.shown, names.backup_shown);
    } else {
      std::printf("WARNING: %s%s\n", shown(archive_name).text, shown(cut_off_message()).text);
    }
    note_failure();  // what is read is not the whole archive
  }
  if (host_is_special(names.host)) fatal_abort(archive_name, ": Not a regular file");
  archive_file = host_open_read(names.host);
  if (archive_file == nullptr) fatal_abort("Cannot read archive: ", archive_name);
}

void close_archive(bool update) {
  if (archive_is_standard_stream()) return close_standard_archive(update);
  if (!update) {
    file_close(archive_file);
    archive_file = nullptr;
    return;
  }
  // Nothing past the end mark: the packer may have written ahead of it.
  if (!file_cut_here(archive_file)) stop_archive_write_fail();
  // Stamped through the open file: it has no name yet.
  file_set_stamp(archive_file, newest_date, newest_time);
  // The new archive is on disk before it takes the archive's name.
  if (!file_sync(archive_file)) stop_archive_write_fail();
  put_in_place();
  host_sync_folder_of(names.host);
  if (old_archive_file != nullptr) {
    file_close(old_archive_file);
    old_archive_file = nullptr;
  }
  if (had_old) host_remove_if(names.backup_host, old_id);
  had_old = false;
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
