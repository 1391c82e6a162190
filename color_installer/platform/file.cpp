// The target file on POSIX.
#include "color_installer/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Opens without blocking on a FIFO or device, and keeps the descriptor only for a regular file.
int open_regular(const std::string& path, int mode) {
  int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Repeats step (given the bytes done so far) until count bytes are done, the end or an
// error; an interrupted call is repeated. The bytes done.
template <typename Step>
size_t transfer(size_t count, Step step) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = step(done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  return done;
}

}  // namespace

bool file_readable(const std::string& path) {
  int fd = open_regular(path, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool target_open(TargetFile* file, const std::string& path) {
  file->fd = open_regular(path, O_RDWR);
  struct stat st;
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0) return false;
  file->device = static_cast<uint64_t>(st.st_dev);
  file->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool target_still_at(const TargetFile* file, const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == file->device &&
         static_cast<uint64_t>(st.st_ino) == file->inode;
}

size_t target_read(TargetFile* file, uint8_t* buffer, size_t count) {
  return transfer(count, [&](size_t done) { return ::read(file->fd, buffer + done, count - done); });
}

int target_get(TargetFile* file) {
  uint8_t byte;
  return target_read(file, &byte, 1) == 1 ? byte : -1;
}

bool target_seek(TargetFile* file, int64_t position) {
  return ::lseek(file->fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

int64_t target_size(TargetFile* file) {
  struct stat st;
  return ::fstat(file->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool target_write(TargetFile* file, const uint8_t* bytes, size_t count) {
  const off_t at = ::lseek(file->fd, 0, SEEK_CUR);
  if (at < 0) return false;
  auto write_at = [&](const uint8_t* from) {
    return transfer(count, [&](size_t done) {
      return ::pwrite(file->fd, from + done, count - done, at + static_cast<off_t>(done));
    });
  };
  // The bytes there now, to put back when a full disk or a size limit stops the write
  // part way: the file then holds the old block, never half of the new one.
  std::vector<uint8_t> before(count);
  if (transfer(count, [&](size_t done) {
        return ::pread(file->fd, before.data() + done, count - done, at + static_cast<off_t>(done));
      }) != count)
    return false;
  if (write_at(bytes) == count && ::fsync(file->fd) == 0) return true;
  write_at(before.data());
  ::fsync(file->fd);
  return false;
}

bool target_close(TargetFile* file) {
  if (file->fd < 0) return true;
  bool ok = ::close(file->fd) == 0;
  file->fd = -1;
  return ok;
}
