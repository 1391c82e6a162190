// The target file on POSIX.
#include "color_installer/platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Opens without blocking on a FIFO or device, and keeps the descriptor only for a regular
// file; *error tells why not.
int open_regular(const std::string& path, int mode, int* error) {
  int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = ERROR_NOT_REGULAR;
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int last_transfer_error = 0;  // of the last transfer that met an error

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
      if (n < 0) last_transfer_error = errno;
      break;
    }
  }
  return done;
}

}  // namespace

std::string system_reason(int error) {
  return error == ERROR_NOT_REGULAR ? "Not a regular file" : std::strerror(error);
}

bool file_readable(const std::string& path, int* error) {
  int fd = open_regular(path, O_RDONLY, error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool folder_find_any_case(const std::string& folder, const std::string& name, std::string* found) {
  auto capital = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  auto same = [&](const char* entry) {
    size_t i = 0;
    for (; entry[i] != '\0' && i < name.size(); ++i)
      if (capital(static_cast<unsigned char>(entry[i])) != capital(static_cast<unsigned char>(name[i])))
        return false;
    return entry[i] == '\0' && i == name.size();
  };
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (const struct dirent* entry = ::readdir(dir)) {
    if (!same(entry->d_name)) continue;
    if (!any || std::strcmp(entry->d_name, found->c_str()) < 0) *found = entry->d_name;
    any = true;
  }
  ::closedir(dir);
  return any;
}

std::string path_any_case(const std::string& folder, const std::string& name) {
  std::string path = folder;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    struct stat st;
    std::string found;
    if (!part.empty() && part != "." && part != ".." && ::lstat((path + part).c_str(), &st) != 0 &&
        errno == ENOENT && folder_find_any_case(path, part, &found))
      part = found;
    path += part;
    if (slash == std::string::npos) return path;
    path += '/';
    start = slash + 1;
  }
}

// A named pipe (as a shell's <(...) gives) is opened as it stands, which waits for its
// writer; anything else but a regular file is refused.
int open_pipe_or_regular(const std::string& path, int* error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return open_regular(path, O_RDONLY, error);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode))) {
    *error = ERROR_NOT_REGULAR;
    ::close(fd);
    return -1;
  }
  return fd;
}

bool read_whole(const std::string& path, size_t limit, std::string* text, int* error) {
  int fd = path == "-" ? STDIN_FILENO : open_pipe_or_regular(path, error);
  if (fd < 0) return false;
  text->clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (text->size() + static_cast<size_t>(n) > limit) {
      *error = EFBIG;
      ok = false;
      break;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
  if (fd != STDIN_FILENO) ::close(fd);
  return ok;
}

bool target_open(TargetFile* file, const std::string& path, bool writable) {
  // A file-size limit met by the write of the block must fail that write (which is then
  // undone) rather than end the program with the block half written.
  if (writable) ::signal(SIGXFSZ, SIG_IGN);
  file->error = 0;
  file->fd = open_regular(path, writable ? O_RDWR : O_RDONLY, &file->error);
  struct stat st;
  if (file->fd < 0) return false;
  if (::fstat(file->fd, &st) != 0) {
    file->error = errno;
    return false;
  }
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
  last_transfer_error = 0;
  size_t done = transfer(count, [&](size_t at) { return ::read(file->fd, buffer + at, count - at); });
  file->error = last_transfer_error;
  return done;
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
  if (at < 0) {
    file->error = errno;
    return false;
  }
  auto write_at = [&](const uint8_t* from) {
    return transfer(count, [&](size_t done) {
      return ::pwrite(file->fd, from + done, count - done, at + static_cast<off_t>(done));
    });
  };
  // The bytes there now, to put back when a full disk or a size limit stops the write
  // part way: the file then holds the old block, never half of the new one.
  std::vector<uint8_t> before(count);
  last_transfer_error = 0;
  if (transfer(count, [&](size_t done) {
        return ::pread(file->fd, before.data() + done, count - done, at + static_cast<off_t>(done));
      }) != count) {
    file->error = last_transfer_error ? last_transfer_error : EIO;
    return false;
  }
  bool written = write_at(bytes) == count;
  if (written && ::fsync(file->fd) == 0) return true;
  file->error = written ? errno : last_transfer_error ? last_transfer_error : EIO;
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
