// The archive's lifecycle: opening for reading or update (backup question,
// rename, new archive), closing (sync, backup deleted, stamp), copying stored
// data, and file date stamps.
#include "archiver/frontend/lifecycle.h"

#include <cstdio>
#include <cstring>

#include "archiver/format/header.h"
#include "archiver/common/fatal.h"
#include "archiver/common/run_state.h"
#include "archiver/platform/names.h"

File* archive_file = nullptr;
File* old_archive_file = nullptr;

namespace {

constexpr int HOST_PATH_SIZE = 4096;

// Host paths fixed when the archive was opened for update, so that the new
// archive takes the old one's spelling and the backup deleted is the one made.
char archive_host[HOST_PATH_SIZE];
char backup_host[HOST_PATH_SIZE];
bool backup_made = false;

// DOS names compare without regard to the case of their letters.
bool same_dos_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}


void host_name(const char* dos_name, char* host) {
  if (!dos_to_host(dos_name, host, HOST_PATH_SIZE)) {
    std::snprintf(host, HOST_PATH_SIZE, "%s", dos_name);
  }
}

void open_for_update() {
  newest_date = 0;
  newest_time = 0;
  backup_made = false;
  // The backup question would otherwise offer the archive itself for deletion.
  if (same_dos_name(archive_name, backup_name)) {
    fatal_abort(archive_name, ": Archive and its backup have the same name");
  }
  if (dos_exists(backup_name)) {
    std::printf("WARNING: Backup copy %s exists!", backup_name);
    if (!ask_yes_no("  Delete it (y/n)? ")) fatal_abort(archive_name, ": Old backup not deleted");
    dos_remove(backup_name);
  }
  host_name(archive_name, archive_host);
  File* probe = host_open_read(archive_host);
  if (probe != nullptr) {
    file_close(probe);
    host_name(backup_name, backup_host);
    if (std::rename(archive_host, backup_host) != 0) fatal_abort("Cannot rename to ", backup_name);
    backup_made = true;
    old_archive_file = host_open_read(backup_host);
    if (old_archive_file == nullptr) fatal_abort("Cannot open renamed archive: ", backup_name);
    archive_file = file_create(archive_host);
    if (archive_file == nullptr) fatal_abort("Cannot create new archive: ", archive_name);
  } else {
    std::printf("Creating new archive: %s\n", archive_name);
    old_archive_file = nullptr;
    archive_file = file_open_append(archive_host);
    if (archive_file == nullptr) fatal_abort("Cannot create archive: ", archive_name);
  }
}

}  // namespace

void open_archive(bool update) {
  if (update) {
    open_for_update();
    return;
  }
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
  if (old_archive_file != nullptr) {
    file_close(old_archive_file);
    old_archive_file = nullptr;
  }
  if (backup_made) std::remove(backup_host);
  backup_made = false;
  set_file_stamp(archive_name, newest_date, newest_time);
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
