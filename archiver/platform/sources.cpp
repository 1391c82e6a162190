// The files to add, on the host.
#include "archiver/platform/sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "archiver/platform/lock.h"
#include "archiver/platform/stamp.h"

namespace {

// Turns host files and folders into descriptions (kind, size, identity, DOS stamp) and into open
// files for the archive. walk_folder opens the root and hands it to walk, which recurses by
// descriptor and reports what it finds to visit as WalkedFile records. host_open_walked later
// retraces such a record and yields the file only if device and inode still match. Both public
// openers end in adopt_regular, which examines the descriptor already open, so what is checked is
// what is read.
SourceInfo info_of(const struct stat& st) {
  SourceInfo info;
  info.exists = true;
  info.directory = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  info.id.device = static_cast<uint64_t>(st.st_dev);
  info.id.inode = static_cast<uint64_t>(st.st_ino);
  std::time_t when = st.st_mtime;
  struct tm local;
  // If the time has no local calendar form, date and time keep their initial 0.
  if (::localtime_r(&when, &local) != nullptr) {
    // tm_year counts from 1900 and tm_mon from 0: March 2024 arrives as 124 and 2.
    dos_stamp_from_calendar({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec},
                            &info.date, &info.time);
  }
  return info;
}

// The real path of p, or empty.
std::string real_path(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) == nullptr ? std::string() : std::string(buf);
}

// A link under name makes the open fail with ELOOP or ENOTDIR, which walk tells apart from other
// errors. The caller owns the descriptor returned.
int open_folder_at(int parent, const char* name) {
  int fd;
  do {
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Both fields are needed, as inode numbers repeat across file systems.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

using Visit = std::function<void(const WalkedFile&, const std::string&, WalkFound)>;

// Walks the open folder dir_fd (its host path dir, below the root as below
// and relative). Takes over dir_fd.
void walk(int dir_fd, const std::string& dir, const std::string& below, const std::string& relative,
          const std::string& root, const std::string& real_root, const Visit& visit) {
  std::vector<std::string> names;
  DIR* d = ::fdopendir(dir_fd);
  // fdopendir owns the descriptor only once it succeeds, so this path closes dir_fd itself; the
  // later ones leave that to closedir.
  if (d == nullptr) {
    ::close(dir_fd);
    visit(WalkedFile{dir, dir, root, below, SourceInfo()}, relative, WalkFound::unreadable);
    return;
  }
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  // A listing that broke off is dropped whole: none of the names read so far is visited.
  if (errno != 0) {
    ::closedir(d);
    visit(WalkedFile{dir, dir, root, below, SourceInfo()}, relative, WalkFound::unreadable);
    return;
  }
  std::sort(names.begin(), names.end());
  // Still owned by d, so it is valid until closedir below. Each level of nesting keeps one
  // descriptor open while its subfolders are walked.
  const int fd = ::dirfd(d);
  for (const std::string& n : names) {
    const std::string host = dir + "/" + n;
    const std::string sub = below.empty() ? n : below + "/" + n;
    // For "b" in folder "a", sub is "a/b", for opening again on the host, and rel is "a\b".
    const std::string rel = relative.empty() ? n : relative + "\\" + n;
    struct stat st;
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) visit(WalkedFile{host, host, root, sub, SourceInfo()}, rel, WalkFound::not_regular);
      continue;  // else gone meanwhile
    }
    FileId id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    if (is_held_lock_file(id)) continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub_fd = open_folder_at(fd, n.c_str());
      // Saved at once, since the fstat and close below may change errno before it is looked at.
      const int open_error = errno;
      struct stat opened;
      if (sub_fd < 0 || ::fstat(sub_fd, &opened) != 0 || !same_file(opened, st)) {
        // Replaced since it was listed (by a link, say): not entered.
        if (sub_fd >= 0) ::close(sub_fd);
        // ENOTDIR or ELOOP means that something other than a folder now has the name. A different
        // folder in its place, or any other failure, counts as unreadable.
        visit(WalkedFile{host, host, root, sub, SourceInfo()}, rel,
              sub_fd < 0 && (open_error == ENOTDIR || open_error == ELOOP) ? WalkFound::link_outside
                                                                          : WalkFound::unreadable);
        continue;
      }
      // The call takes over sub_fd, so it is not closed here.
      walk(sub_fd, host, sub, rel, root, real_root, visit);
    } else if (S_ISREG(st.st_mode)) {
      visit(WalkedFile{host, host, root, sub, info_of(st)}, rel, WalkFound::file);
    } else if (S_ISLNK(st.st_mode)) {
      const std::string target = real_path(host);
      struct stat t;
      // The added "/" keeps out siblings with the same beginning: for root "/data/a", the target
      // "/data/ab/x" does not match "/data/a/". For the root "/", real_root was cleared, so the
      // prefix is just "/".
      const bool inside = !target.empty() && target.compare(0, real_root.size() + 1, real_root + "/") == 0;
      const bool regular = inside && ::stat(target.c_str(), &t) == 0 && S_ISREG(t.st_mode);
      if (regular) {
        // The empty root tells host_open_walked to open by host alone. info is the target's, so
        // the later identity check is against the target and not the link.
        visit(WalkedFile{target, host, "", target, info_of(t)}, rel, WalkFound::file);
      } else {
        visit(WalkedFile{host, host, root, sub, SourceInfo()}, rel, WalkFound::link_outside);
      }
    } else {
      visit(WalkedFile{host, host, root, sub, SourceInfo()}, rel, WalkFound::not_regular);
    }
  }
  ::closedir(d);
}

// Opens name in the open folder dir_fd for reading without following a link
// or waiting; -1 on failure.
int open_file_at(int dir_fd, const char* name) {
  int fd;
  do {
    fd = ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Adopts fd when it is a regular file (and the file expected); else closes it.
File* adopt_regular(int fd, SourceInfo* info, const FileId* expected) {
  // Here errno is still that of the failed open.
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (expected != nullptr && (static_cast<uint64_t>(st.st_dev) != expected->device ||
                               static_cast<uint64_t>(st.st_ino) != expected->inode))) {
    ::close(fd);
    // Set after the close, which could change it; every rejection of an open descriptor thus gives
    // EINVAL.
    errno = EINVAL;
    return nullptr;
  }
  if (info != nullptr) *info = info_of(st);
  return file_adopt(fd);
}

}  // namespace

void walk_folder(const std::string& root, const Visit& visit) {
  std::string real_root = real_path(root);
  if (real_root == "/") real_root.clear();  // every path lies below "/"
  int fd;
  do {
    fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // the folder named, as named
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Its files would be missing from the archive without a word.
    if (errno != ENOENT) visit(WalkedFile{root, root, root, "", SourceInfo()}, "", WalkFound::unreadable);
    return;
  }
  walk(fd, root, "", "", root, real_root, visit);
}

File* host_open_walked(const WalkedFile& walked, SourceInfo* info) {
  // A link's target has no folders to retrace; it is opened by its resolved path and still refused
  // if its identity differs.
  if (walked.root.empty()) {
    return adopt_regular(open_file_at(AT_FDCWD, walked.host.c_str()), info, &walked.info.id);
  }
  int dir = ::open(walked.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t from = 0;
  for (;;) {
    if (dir < 0) return nullptr;
    // Takes one component a turn: for "a/b/c.txt", from is 0, 2, then 4; "a" and "b" are opened as
    // folders and "c.txt" as the file.
    const size_t slash = walked.below.find('/', from);
    const std::string part =
        walked.below.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (slash == std::string::npos) {
      const int fd = open_file_at(dir, part.c_str());
      ::close(dir);
      return adopt_regular(fd, info, &walked.info.id);
    }
    // Opened relative to dir, so dir can be closed only afterwards. A failure leaves -1 in dir,
    // which ends the loop at its next turn.
    const int next = open_folder_at(dir, part.c_str());
    ::close(dir);
    dir = next;
    from = slash + 1;
  }
}

SourceInfo source_info(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return SourceInfo();
  SourceInfo info = info_of(st);
  // AT_EACCESS asks for the effective user, the one open goes by. An unreadable file still has
  // exists set, but not regular.
  if (info.regular && ::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) != 0) info.regular = false;
  return info;
}

File* host_open_regular(const char* path, SourceInfo* info, const FileId* expected) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO or a device does not hold the open; a regular file
    // ignores the flag.
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return adopt_regular(fd, info, expected);
}

// On failure state is left as it was; a fresh one then keeps size -1, which no real file has. The
// nanoseconds tell apart changes within the same second, as far as the file system records them.
bool source_state(File* f, SourceState* state) {
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return false;
  state->size = static_cast<int64_t>(st.st_size);
  state->mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
  state->mtime_nsec = st.st_mtim.tv_nsec;
  return true;
}
