// The archive's lock: flock on a lock file beside it. The file is removed by
// the holder when it lets go, so a run that locked a file just removed finds
// the name gone (or naming another file) and tries again.
#include "archiver/platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archiver/platform/names.h"

namespace {

char lock_path[HOST_PATH_SIZE + 8];
int lock_fd = -1;
FileId lock_id;

bool make_lock_path(const char* archive_host) {
  const char* slash = std::strrchr(archive_host, '/');
  const size_t dir_len = slash == nullptr ? 0 : static_cast<size_t>(slash - archive_host + 1);
  const char* base = archive_host + dir_len;
  if (dir_len + 1 + std::strlen(base) + 5 + 1 > sizeof lock_path) return false;
  std::memcpy(lock_path, archive_host, dir_len);
  lock_path[dir_len] = '.';
  std::strcpy(lock_path + dir_len + 1, base);
  std::strcat(lock_path, ".lock");
  return true;
}

}  // namespace

LockResult archive_lock(const char* archive_host) {
  if (lock_fd >= 0) return LockResult::held;
  if (!make_lock_path(archive_host)) {
    errno = ENAMETOOLONG;
    return LockResult::failed;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == EACCES || errno == EROFS || errno == EPERM || errno == ENOENT || errno == ENOTDIR) {
        return LockResult::no_place;
      }
      return LockResult::failed;
    }
    struct stat held, named;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      errno = EINVAL;
      return LockResult::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return LockResult::busy;
      if (e == EINTR) continue;
      errno = e;
      return LockResult::failed;
    }
    // The holder before us may have removed the file between our open and lock.
    if (::lstat(lock_path, &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      lock_fd = fd;
      lock_id.device = static_cast<uint64_t>(held.st_dev);
      lock_id.inode = static_cast<uint64_t>(held.st_ino);
      return LockResult::held;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return LockResult::failed;
}

bool archive_lock_busy(const char* archive_host) {
  if (lock_fd >= 0 || !make_lock_path(archive_host)) return false;
  const int fd = ::open(lock_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool busy = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    int r;
    do {
      r = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    busy = r != 0 && errno == EWOULDBLOCK;
  }
  ::close(fd);  // a shared lock taken goes with it
  return busy;
}

void archive_unlock() {
  if (lock_fd < 0) return;
  // Only an empty file is ever ours to remove: a lock file is never written.
  struct stat st;
  if (::fstat(lock_fd, &st) == 0 && st.st_size == 0) host_remove_if(lock_path, lock_id);
  ::close(lock_fd);
  lock_fd = -1;
}

bool is_held_lock_file(const FileId& id) { return lock_fd >= 0 && id == lock_id; }
