// Extraction targets: folders walked with openat and O_NOFOLLOW, new files
// written unnamed (O_TMPFILE) and linked into place, or under a temporary
// name where the folder takes no unnamed file.
#include "archiver/platform/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "archiver/platform/folder_index.h"
#include "archiver/platform/names.h"
#include "archiver/platform/signals.h"

namespace {

// The temporary file of the extraction under way, for output_remove_pending
// and for a signal that ends the run: fixed storage, set while the stopping
// signals are blocked, read by the handler.
volatile sig_atomic_t pending_folder = -1;
char pending_name[64];

constexpr int STOPPING[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t stopping_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : STOPPING) sigaddset(&s, sig);
  return s;
}

// A signal that ends the run takes the unfinished temporary with it, then
// ends the run as it would have.
void on_stop(int sig) {
  const int saved = errno;
  const int folder = pending_folder;
  if (folder >= 0) ::unlinkat(folder, pending_name, 0);
  end_by_signal(sig);
  errno = saved;
}

// Once per run; a signal that is ignored, or handled by an update under way,
// stays so.
void install_stop_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ignore_size_limit_signal();
  for (int sig : STOPPING) {
    struct sigaction now;
    if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sa.sa_mask = stopping_set();
    ::sigaction(sig, &sa, nullptr);
  }
}

std::vector<std::string> components(const char* dos_name) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = dos_name;; ++p) {
    if (*p == '\0' || *p == '\\' || *p == '/') {
      parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part.push_back(*p);
    }
  }
  return parts;
}

bool is_dot(const std::string& part) { return part.empty() || part == "."; }

// Makes part in dir_fd when nothing of that name exists yet; the name to open.
std::string make_folder(int dir_fd, const std::string& part) {
  std::string name = folder_find(dir_fd, part.c_str());
  if (!name.empty()) return name;
  if (::mkdirat(dir_fd, part.c_str(), 0777) != 0 && errno != EEXIST) return std::string();
  folder_noted(dir_fd, part.c_str());
  return part;
}

// Steps from *dir_fd into its folder part, made when missing; follow tells
// whether a link may lead there. The old descriptor is closed.
TargetStatus step_into(int* dir_fd, const std::string& part, bool follow) {
  const std::string name = make_folder(*dir_fd, part);
  if (name.empty()) return TargetStatus::cannot_make;
  if (!follow) {
    struct stat st;
    if (::fstatat(*dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return TargetStatus::link_on_the_way;
    }
  }
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  const int next = ::openat(*dir_fd, name.c_str(), flags);
  if (next < 0) return !follow && errno == ELOOP ? TargetStatus::link_on_the_way : TargetStatus::cannot_make;
  ::close(*dir_fd);
  *dir_fd = next;
  return TargetStatus::found;
}

void forget_pending() { pending_folder = -1; }

// No signal that ends the run between a temporary's naming and its noting as
// pending, so that the handler always knows it.
class StopsBlocked {
 public:
  StopsBlocked() {
    const sigset_t stopping = stopping_set();
    ::sigprocmask(SIG_BLOCK, &stopping, &before_);
  }
  ~StopsBlocked() {
    const int saved = errno;
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    errno = saved;
  }
  StopsBlocked(const StopsBlocked&) = delete;
  StopsBlocked& operator=(const StopsBlocked&) = delete;

 private:
  sigset_t before_;
};

void note_pending(int folder, const char* name) {
  std::snprintf(pending_name, sizeof pending_name, "%s", name);
  pending_folder = folder;
}

void temp_name_for(char* name, size_t size) {
  static unsigned serial = 0;
  std::snprintf(name, size, ".KOBWEX-%ld-%u.TMP", static_cast<long>(::getpid()), serial++);
}

void remove_temp(OutputTarget* t) {
  if (t->temp != nullptr) file_close(t->temp);
  t->temp = nullptr;
  if (!t->temp_name.empty()) ::unlinkat(t->folder_fd, t->temp_name.c_str(), 0);
  t->temp_name.clear();
  forget_pending();
}

// An unnamed file (O_TMPFILE) is given a name through /proc/self/fd, which
// needs no privilege; without it the new file is made under a temporary name.
bool unnamed_files_usable() {
  static int usable = -1;
  if (usable < 0) usable = ::access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  return usable == 1;
}

// The descriptor itself names the file (AT_EMPTY_PATH, a shorter way in the
// kernel) where the process has the privilege to reach files by descriptor;
// the first refusal for want of it turns that way off for the run, and
// /proc/self/fd serves.
bool link_unnamed(int fd, int dir_fd, const char* name) {
  static std::atomic<bool> direct{true};
  const bool tried = direct.load(std::memory_order_relaxed);
  if (tried) {
    if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;  // the same answer either way
  }
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, path, dir_fd, name, AT_SYMLINK_FOLLOW) != 0) return false;
  if (tried) direct.store(false, std::memory_order_relaxed);
  return true;
}

bool is_unnamed(const OutputTarget& t) { return t.temp != nullptr && t.temp_name.empty(); }

TargetStatus reach_folder(OutputTarget* t, bool again);
bool folder_removed(const OutputTarget& t);

// The unnamed new file linked under the target's name. Its folder, removed
// since the file was made there, is walked to and made again, and the file
// linked there: files made ahead of their turn are put in place as the file
// of their turn, made in the new folder, is.
bool link_in_place(OutputTarget* t) {
  if (link_unnamed(t->temp->fd, t->folder_fd, t->name.c_str())) return true;
  if (errno != ENOENT || !folder_removed(*t)) return false;
  if (reach_folder(t, true) != TargetStatus::found) {
    errno = ENOENT;
    return false;
  }
  return link_unnamed(t->temp->fd, t->folder_fd, t->name.c_str());
}

// The target's kind from what holds its name in its folder (a link itself,
// never its target), with a regular file's identity and mode; false, and
// kind missing, when nothing does.
bool classify(OutputTarget* t) {
  struct stat st;
  if (::fstatat(t->folder_fd, t->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    t->kind = TargetKind::missing;
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    t->kind = TargetKind::link;
  } else if (S_ISREG(st.st_mode)) {
    t->kind = TargetKind::regular;
    t->dev = st.st_dev;
    t->ino = st.st_ino;
    t->mode = st.st_mode & 07777;
  } else {
    t->kind = TargetKind::other;
  }
  return true;
}

// What holds the target's name now (it was free when the target was found).
void look_again(OutputTarget* t) { classify(t); }

// Closes the new file; false (and the file gone) when a write it held back failed.
bool close_temp(OutputTarget* t) {
  if (t->temp == nullptr) return true;
  const bool closed = file_close(t->temp);
  t->temp = nullptr;
  if (!closed) remove_temp(t);
  return closed;
}

// The name was free: the new file takes it, or, when something took the name
// meanwhile, stays aside (appeared).
CommitStatus place_new(OutputTarget* t) {
  if (is_unnamed(*t)) {
    if (!link_in_place(t)) {
      if (errno == EEXIST) {
        look_again(t);
        return CommitStatus::appeared;
      }
      remove_temp(t);
      return CommitStatus::rename_failed;
    }
    if (!close_temp(t)) {
      ::unlinkat(t->folder_fd, t->name.c_str(), 0);
      return CommitStatus::write_failed;
    }
  } else {
    if (!close_temp(t)) return CommitStatus::write_failed;
    if (::linkat(t->folder_fd, t->temp_name.c_str(), t->folder_fd, t->name.c_str(), 0) != 0) {
      if (errno == EEXIST) {
        look_again(t);
        return CommitStatus::appeared;
      }
      remove_temp(t);
      return CommitStatus::rename_failed;
    }
    ::unlinkat(t->folder_fd, t->temp_name.c_str(), 0);
    t->temp_name.clear();
    forget_pending();
  }
  folder_noted(t->folder_fd, t->name.c_str());
  return CommitStatus::done;
}

// The new file, complete, renamed over what holds the target's name. An
// unnamed one is first linked under a temporary name beside it.
CommitStatus rename_over(OutputTarget* t) {
  if (is_unnamed(*t)) {
    // A rename over a file may first push the new file's data out (some file
    // systems do, against losing both): started here, it happens before the
    // file has a name, and the named moment stays as short as the rename.
    ::sync_file_range(t->temp->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    StopsBlocked blocked;
    for (int attempt = 0; attempt < 100 && t->temp_name.empty(); ++attempt) {
      char name[sizeof pending_name];
      temp_name_for(name, sizeof name);
      if (link_unnamed(t->temp->fd, t->folder_fd, name)) {
        note_pending(t->folder_fd, name);
        t->temp_name = name;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (t->temp_name.empty()) {
      remove_temp(t);
      return CommitStatus::rename_failed;
    }
  }
  if (!close_temp(t)) return CommitStatus::write_failed;
  if (::renameat(t->folder_fd, t->temp_name.c_str(), t->folder_fd, t->name.c_str()) != 0) {
    remove_temp(t);
    return CommitStatus::rename_failed;
  }
  t->temp_name.clear();
  forget_pending();
  folder_noted(t->folder_fd, t->name.c_str());
  return CommitStatus::done;
}

}  // namespace

OutputTarget::~OutputTarget() {
  remove_temp(this);
  if (folder_fd >= 0 && !folder_kept) ::close(folder_fd);
}

namespace {

// Folders walked, by the output folder and the entry's folder part as
// given, kept open: each is opened once per run. Bounded, so that an archive
// of many folders cannot use up the descriptors.
constexpr size_t MAX_KEPT_FOLDERS = 64;

std::map<std::string, int>& kept_folders() {
  static std::map<std::string, int> kept;
  return kept;
}

// Kept folders found removed and walked to again: closed only where no new
// file still to be put in place may name them (output_folders_tidy).
std::vector<int>& retired_folders() {
  static std::vector<int> retired;
  return retired;
}

void keep_folder(const std::string& key, int fd) {
  auto& kept = kept_folders();
  if (kept.size() >= MAX_KEPT_FOLDERS) {
    // Outside an extraction under way: no descriptor closed here is in use.
    for (const auto& [name, open_fd] : kept) ::close(open_fd);
    kept.clear();
  }
  kept.emplace(key, fd);
}

// Walks from the current or root folder to the entry's folder.
TargetStatus walk_to_folder(const char* directory, const std::vector<std::string>& parts, int* fd) {
  const bool absolute = directory[0] == '\\' || directory[0] == '/';
  *fd = ::open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (*fd < 0) return TargetStatus::cannot_make;
  for (const std::string& part : components(directory)) {
    if (is_dot(part)) continue;
    const TargetStatus s = step_into(fd, part, true);
    if (s != TargetStatus::found) return s;
  }
  for (const std::string& part : parts) {
    if (is_dot(part)) continue;
    const TargetStatus s = step_into(fd, part, false);
    if (s != TargetStatus::found) return s;
  }
  return TargetStatus::found;
}

std::string folder_key(const std::string& directory, const std::vector<std::string>& parts) {
  std::string key = directory;
  key.push_back('\0');
  for (const std::string& part : parts) key += part + "\\";
  return key;
}

// The entry's folder, kept or walked to; with again, walked to even if kept
// (the kept one was removed meanwhile).
TargetStatus reach_folder(OutputTarget* t, bool again) {
  std::vector<std::string> parts = components(t->entry.c_str());
  parts.pop_back();
  const std::string key = folder_key(t->directory, parts);
  auto& kept = kept_folders();
  auto it = kept.find(key);
  // Walked to again already, for a target found before this one's: that one serves.
  if (it != kept.end() && again && it->second != t->folder_fd) again = false;
  if (it != kept.end() && again) {
    retired_folders().push_back(it->second);
    kept.erase(it);
    it = kept.end();
    t->folder_fd = -1;
  }
  if (it != kept.end()) {
    t->folder_fd = it->second;
  } else {
    int fd = -1;
    const TargetStatus s = walk_to_folder(t->directory.c_str(), parts, &fd);
    if (s != TargetStatus::found) {
      if (fd >= 0) ::close(fd);
      return s;
    }
    keep_folder(key, fd);
    t->folder_fd = fd;
  }
  t->folder_kept = true;
  return TargetStatus::found;
}

}  // namespace

namespace {

// A kept folder removed since it was reached (by another process, or between
// commands): then it is walked to, and made, again.
bool folder_removed(const OutputTarget& t) {
  struct stat st;
  return t.kind == TargetKind::missing && ::fstat(t.folder_fd, &st) == 0 && st.st_nlink == 0;
}

}  // namespace

void output_folders_tidy() {
  for (int fd : retired_folders()) ::close(fd);
  retired_folders().clear();
}

void output_folders_release() {
  for (const auto& [key, fd] : kept_folders()) ::close(fd);
  kept_folders().clear();
  output_folders_tidy();
}

TargetStatus output_target_find(const char* directory, const char* entry, OutputTarget* t) {
  const std::string leaf = components(entry).back();
  if (is_dot(leaf)) return TargetStatus::cannot_make;
  t->directory = directory;
  t->entry = entry;
  const TargetStatus reached = reach_folder(t, false);
  if (reached != TargetStatus::found) return reached;

  t->name = folder_find(t->folder_fd, leaf.c_str());
  if (t->name.empty() || !classify(t)) {
    t->name = leaf;
    t->kind = TargetKind::missing;
  }
  return TargetStatus::found;
}

bool output_target_is(const OutputTarget& t, const File* f) {
  struct stat st;
  return t.kind == TargetKind::regular && ::fstat(f->fd, &st) == 0 && st.st_dev == t.dev &&
         st.st_ino == t.ino;
}

File* output_temp_create(OutputTarget* t) {
  install_stop_handlers();
  if (unnamed_files_usable()) {
    int fd = ::openat(t->folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && folder_removed(*t) && reach_folder(t, true) == TargetStatus::found) {
      fd = ::openat(t->folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    }
    if (fd >= 0) t->temp = file_adopt_new(fd);
  }
  for (int attempt = 0; t->temp == nullptr && attempt < 100; ++attempt) {
    char name[sizeof pending_name];
    temp_name_for(name, sizeof name);
    File* f;
    int made_errno;
    {
      StopsBlocked blocked;
      f = file_create_new_at(t->folder_fd, name);
      made_errno = errno;
      if (f != nullptr) note_pending(t->folder_fd, name);
    }
    if (f == nullptr && made_errno == EEXIST) continue;
    if (f == nullptr && folder_removed(*t) && reach_folder(t, true) == TargetStatus::found) continue;
    if (f == nullptr) {
      errno = made_errno;
      return nullptr;
    }
    t->temp = f;
    t->temp_name = name;
  }
  // A file replaced keeps its permissions, as it did when it was emptied and rewritten.
  if (t->temp != nullptr && t->kind == TargetKind::regular) ::fchmod(t->temp->fd, t->mode);
  return t->temp;
}

CommitStatus output_commit(OutputTarget* t, uint16_t date, uint16_t time) {
  if (!file_flush(t->temp)) {
    remove_temp(t);
    return CommitStatus::write_failed;
  }
  file_set_stamp(t->temp, date, time);
  return t->kind == TargetKind::missing ? place_new(t) : rename_over(t);
}

bool output_unnamed_ready() {
  install_stop_handlers();
  return unnamed_files_usable();
}

File* output_unnamed_new(int folder_fd) {
  const int fd = ::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  return fd < 0 ? nullptr : file_adopt_new(fd);
}

void output_target_take(OutputTarget* t, File* f) {
  t->temp = f;
  t->temp_name.clear();
}

CommitStatus output_commit_written(OutputTarget* t) {
  if (t->temp->failed) {
    remove_temp(t);
    return CommitStatus::write_failed;
  }
  return t->kind == TargetKind::missing ? place_new(t) : rename_over(t);
}

CommitStatus output_replace(OutputTarget* t) {
  if (t->kind == TargetKind::regular) {
    if (t->temp != nullptr) {
      ::fchmod(t->temp->fd, t->mode);
    } else {
      ::fchmodat(t->folder_fd, t->temp_name.c_str(), t->mode, 0);
    }
  }
  return rename_over(t);
}

void output_discard(OutputTarget* t) { remove_temp(t); }

void output_remove_pending() {
  const int folder = pending_folder;
  forget_pending();
  if (folder >= 0) ::unlinkat(folder, pending_name, 0);
}
