// The backup's lock: flock on a lock file beside it. A lock file that a run
// makes holds one line that says so; the holder removes the file when it lets
// go only if it holds that line (any run's, a killed one's too) or this run
// made it, never a file of that name that someone else made. A run that
// locked a file just removed finds the name gone (or naming another file)
// and tries again.
#include "archiver/platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archiver/platform/names.h"

namespace {

const char* lock_path = "";  // the held lock's file
int lock_fd = -1;
bool lock_made = false;  // this run made the lock file
FileId lock_id;

constexpr char MARK[] = "kobwex lock\n";  // what a lock file the program makes holds
constexpr size_t MARK_SIZE = sizeof MARK - 1;

// True when the open lock file holds the mark and nothing else.
bool holds_mark(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(MARK_SIZE)) return false;
  char got[MARK_SIZE];
  return ::pread(fd, got, MARK_SIZE, 0) == static_cast<ssize_t>(MARK_SIZE) &&
         std::memcmp(got, MARK, MARK_SIZE) == 0;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the lock file, made new when there is none (made set); -1 when it
// can be neither made nor opened.
int open_lock_file(bool* made) {
  *made = false;
  int fd = open_retrying(lock_path, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    *made = true;
    [[maybe_unused]] const ssize_t w = ::write(fd, MARK, MARK_SIZE);
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = open_retrying(lock_path, O_RDWR | O_NONBLOCK);
  // Another user's lock file: reading is all that flock needs.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open_retrying(lock_path, O_RDONLY | O_NONBLOCK);
  return fd;
}

}  // namespace

bool lock_path_for(const char* backup_host, char* out, int size) {
  const char* slash = std::strrchr(backup_host, '/');
  const size_t dir_len = slash == nullptr ? 0 : static_cast<size_t>(slash - backup_host + 1);
  const char* base = backup_host + dir_len;
  if (dir_len + 1 + std::strlen(base) + 5 + 1 > static_cast<size_t>(size)) return false;
  std::memcpy(out, backup_host, dir_len);
  out[dir_len] = '.';
  std::strcpy(out + dir_len + 1, base);
  std::strcat(out, ".lock");
  return true;
}

LockResult backup_lock(const char* lock_host) {
  if (lock_fd >= 0) return LockResult::held;
  lock_path = lock_host;
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool made = false;
    const int fd = open_lock_file(&made);
    if (fd < 0) {
      if (errno == ENOENT && attempt + 1 < 100) {
        // Removed by its maker between our two opens; unless the folder is missing.
        struct stat st;
        if (::lstat(lock_path, &st) != 0 && errno == ENOENT) {
          char folder[HOST_PATH_SIZE + 8];
          std::snprintf(folder, sizeof folder, "%s", lock_path);
          char* slash = std::strrchr(folder, '/');
          const char* f = slash == nullptr ? "." : (*(slash + 1) = '\0', folder);
          if (::access(f, F_OK) == 0) continue;
          errno = ENOENT;
        }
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
      // A file just made and held already by another run stays: that run
      // removes it.
      ::close(fd);
      if (e == EWOULDBLOCK) return LockResult::busy;
      if (e == EINTR) continue;
      errno = e;
      return LockResult::failed;
    }
    // The file's maker may have removed it between our open and lock.
    if (::lstat(lock_path, &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      lock_fd = fd;
      lock_made = made;
      lock_id.device = static_cast<uint64_t>(held.st_dev);
      lock_id.inode = static_cast<uint64_t>(held.st_ino);
      return LockResult::held;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return LockResult::failed;
}

bool backup_lock_busy(const char* lock_host) {
  if (lock_fd >= 0) return false;
  const int fd = open_retrying(lock_host, O_RDONLY | O_NONBLOCK);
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

void backup_unlock() {
  if (lock_fd < 0) return;
  // Only a file the program made: this run, or one holding the mark.
  if (lock_made || holds_mark(lock_fd)) host_remove_if(lock_path, lock_id);
  ::close(lock_fd);
  lock_fd = -1;
  lock_made = false;
}

bool is_held_lock_file(const FileId& id) { return lock_fd >= 0 && id == lock_id; }
