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

bool host_remove(const char* path) { return ::unlink(path) == 0; }

bool host_remove_if(const char* path, const FileId& id) {
  struct stat st;
  if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || !(id_of(st) == id)) return false;
  return ::unlink(path) == 0;
}

File* host_create_exclusive(const char* path, const File* like) {
  struct stat old;
  const bool copy = like != nullptr && ::fstat(like->fd, &old) == 0;
  int fd;
  do {
    fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, copy ? 0600 : 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  if (copy) {
    // Owner first: a change of owner may clear the set-id bits.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      ::close(fd);
      ::unlink(path);
      return nullptr;
    }
  }
  return file_adopt(fd);
}

bool host_follow_link(const char* path, char* out, int size) {
  struct stat st;
  char resolved[PATH_MAX];
  const char* result = path;
  if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path, resolved) != nullptr) {
    result = resolved;
  }
  const size_t n = std::strlen(result);
  if (n + 1 > static_cast<size_t>(size)) return false;
  std::memmove(out, result, n + 1);
  return true;
}
