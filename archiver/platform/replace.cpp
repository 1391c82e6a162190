// Whole-file operations on host paths.
#include "archiver/platform/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

FileId id_of(const struct stat& st) {
  FileId id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

}  // namespace

bool operator==(const FileId& a, const FileId& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool path_file_id(const char* path, FileId* id) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  *id = id_of(st);
  return true;
}

bool open_file_id(const File* f, FileId* id) {
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return false;
  *id = id_of(st);
  return true;
}

bool host_name_taken(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

bool host_rename(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool host_rename_noreplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link cannot replace either.
  if (::link(from, to) == 0) return ::unlink(from) == 0;
  if (errno == EEXIST) return false;
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from, to) == 0;
}

bool host_link(const char* from, const char* to) { return ::link(from, to) == 0; }

bool host_remove(const char* path) { return ::unlink(path) == 0; }

bool host_remove_if(const char* path, const FileId& id) {
  struct stat st;
  if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || !(id_of(st) == id)) return false;
  return ::unlink(path) == 0;
}

namespace {

// like's owner, group and permission bits given to the open descriptor fd;
// false when the bits cannot be set.
bool take_permissions(int fd, const File* like) {
  struct stat old;
  if (like == nullptr || ::fstat(like->fd, &old) != 0) return true;
  // Owner first: a change of owner may clear the set-id bits.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

std::string folder_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

// A fresh hidden name beside path: ".NAME." and six letters.
std::string hidden_name_beside(const char* path) {
  static unsigned counter = 0;
  const char* slash = std::strrchr(path, '/');
  const std::string folder = slash == nullptr ? std::string() : std::string(path, static_cast<size_t>(slash - path + 1));
  const char* base = slash == nullptr ? path : slash + 1;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long x = static_cast<unsigned long>(now.tv_nsec) ^
                    (static_cast<unsigned long>(::getpid()) << 16) ^ (++counter * 2654435761u);
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += static_cast<char>('a' + x % 26);
    x = x / 26 + (x % 7) * 1103515245u;
  }
  return folder + "." + base + "." + suffix;
}

int open_exclusive(const char* path, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool copy_out(const std::string& s, char* out, int size) {
  if (s.size() + 1 > static_cast<size_t>(size)) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

File* host_create_exclusive(const char* path, const File* like) {
  const int fd = open_exclusive(path, like != nullptr ? 0600 : 0666);
  if (fd < 0) return nullptr;
  if (!take_permissions(fd, like)) {
    ::close(fd);
    ::unlink(path);
    return nullptr;
  }
  return file_adopt(fd);
}

File* host_create_unnamed(const char* beside, const File* like, char* hidden, int size) {
  const mode_t mode = like != nullptr ? 0600 : 0666;
  // A nameless file is given its name through /proc/self/fd; without that
  // it could never be named, and a hidden name is used from the start.
  if (::access("/proc/self/fd", X_OK) == 0) {
    int fd;
    do {
      fd = ::open(folder_of(beside).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      if (!take_permissions(fd, like)) {
        ::close(fd);
        return nullptr;
      }
      if (size > 0) hidden[0] = '\0';
      return file_adopt(fd);
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = hidden_name_beside(beside);
    if (!copy_out(name, hidden, size)) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    File* f = host_create_exclusive(hidden, like);
    if (f != nullptr || errno != EEXIST) return f;
  }
  return nullptr;
}

bool host_name_unnamed(File* f, const char* beside, char* hidden, int size) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", f->fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = hidden_name_beside(beside);
    if (!copy_out(name, hidden, size)) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (::linkat(f->fd, "", AT_FDCWD, hidden, AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST &&
        ::linkat(AT_FDCWD, proc, AT_FDCWD, hidden, AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool file_overwritable(const File* f) {
  struct stat st;
  if (!f->seekable || ::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = ::fcntl(f->fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0;
}

bool file_cut_here(File* f) {
  if (!file_flush(f)) return false;
  const int64_t at = file_tell(f);
  return at >= 0 && ::ftruncate(f->fd, static_cast<off_t>(at)) == 0;
}

bool host_may_replace(const char* path) {
  struct stat st, folder;
  if (::lstat(path, &st) != 0 || ::stat(folder_of(path).c_str(), &folder) != 0) return true;
  if ((folder.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = ::geteuid();
  if (me == 0 || st.st_uid == me || folder.st_uid == me) return true;
  errno = EPERM;
  return false;
}

void file_release_range(File* f, int64_t offset, int64_t length) {
  // Where holes cannot be made the room is given back when the file is cut.
  [[maybe_unused]] const int r = ::fallocate(f->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                             static_cast<off_t>(offset), static_cast<off_t>(length));
}

bool host_sync_folder_of(const char* path) {
  const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems sync no folders
  ::close(fd);
  return ok;
}

namespace {

// The rule the kernel keeps for links in shared folders: a link in a folder
// that anyone may write to and only owners may delete from is followed only
// by its owner or when the folder's owner made it. The links here are
// resolved by hand and the target then named directly, which the kernel
// would not check; so the rule is kept here, on every link of the chain.
bool link_may_be_followed(const std::string& link, const struct stat& st) {
  if (st.st_uid == ::geteuid()) return true;
  struct stat folder;
  if (::stat(folder_of(link.c_str()).c_str(), &folder) != 0) return true;  // resolution fails anyway
  constexpr mode_t SHARED = S_ISVTX | S_IWOTH;
  return (folder.st_mode & SHARED) != SHARED || folder.st_uid == st.st_uid;
}

// False (errno EACCES) when a link on the way from path to its final target
// is one that another user put in a shared folder.
bool links_may_be_followed(const char* path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (!link_may_be_followed(at, st)) {
      errno = EACCES;
      return false;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return true;
    target[n] = '\0';
    at = target[0] == '/' ? std::string(target) : folder_of(at.c_str()) + "/" + target;
  }
  return true;  // a loop: opening it fails on its own
}

}  // namespace

bool host_follow_link(const char* path, char* out, int size) {
  struct stat st;
  char resolved[PATH_MAX];
  std::string result = path;
  if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!links_may_be_followed(path)) return false;
    if (::realpath(path, resolved) != nullptr) {
      result = resolved;
    } else {
      // A dangling link: its target's folder, resolved, and the target's name.
      char target[PATH_MAX];
      const ssize_t n = ::readlink(path, target, sizeof target - 1);
      if (n > 0) {
        target[n] = '\0';
        std::string full = target;
        if (target[0] != '/') full = folder_of(path) + "/" + full;
        const size_t slash = full.rfind('/');
        const std::string folder = full.substr(0, slash);
        if (::realpath(folder.empty() ? "/" : folder.c_str(), resolved) != nullptr) {
          result = std::string(resolved) + (std::strcmp(resolved, "/") == 0 ? "" : "/") +
                   full.substr(slash + 1);
        }
      }
    }
  }
  return copy_out(result, out, size);
}
