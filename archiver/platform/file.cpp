// Buffered binary files over POSIX descriptors.
#include "archiver/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

const FileWatch* file_watch = nullptr;

// known_seekable spares the check for a regular file just made.
File* file_from_fd(int fd, bool known_seekable = false) {
  if (fd < 0) return nullptr;
  File* f = new (std::nothrow) File;
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  f->fd = fd;
  f->seekable = known_seekable || ::lseek(fd, 0, SEEK_CUR) >= 0;
  if (file_watch != nullptr) file_watch->opened(f);
  return f;
}

// Reads at the logical end of the buffered bytes, buf_offset + read_len.
ssize_t read_on(File* f, unsigned char* p, size_t n) {
  ssize_t r;
  do {
    r = f->fd_pos_stale
            ? ::pread(f->fd, p, n, static_cast<off_t>(f->buf_offset + static_cast<int64_t>(f->read_len)))
            : ::read(f->fd, p, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Opened without blocking, so that a FIFO or a device cannot hold the
// program up, then kept only when it is a regular file.
File* open_at(int dir_fd, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(dir_fd, path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENXIO) errno = ENODEV;  // a socket, or a device without its driver
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file_from_fd(fd);
}

File* open_with(const char* path, int flags) { return open_at(AT_FDCWD, path, flags); }

bool write_all(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The n bytes at p behind the first: both in one system call (or more,
// where the kernel takes less).
bool write_both(int fd, const unsigned char* first, size_t first_n, const unsigned char* p, size_t n) {
  iovec v[2] = {{const_cast<unsigned char*>(first), first_n}, {const_cast<unsigned char*>(p), n}};
  int at = 0;
  while (at < 2) {
    if (v[at].iov_len == 0) {
      ++at;
      continue;
    }
    ssize_t w = ::writev(fd, v + at, 2 - at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    for (size_t left = static_cast<size_t>(w); left > 0;) {
      const size_t take = left < v[at].iov_len ? left : v[at].iov_len;
      v[at].iov_base = static_cast<unsigned char*>(v[at].iov_base) + take;
      v[at].iov_len -= take;
      left -= take;
      if (v[at].iov_len == 0) ++at;
    }
  }
  return true;
}

// Leaves read mode: the descriptor is moved back to the logical position.
bool drop_read_buffer(File* f) {
  if (f->read_len == 0 && f->read_pos == 0 && !f->fd_pos_stale) return true;
  int64_t logical = f->buf_offset + static_cast<int64_t>(f->read_pos);
  f->read_pos = f->read_len = 0;
  f->at_eof = false;
  if (::lseek(f->fd, logical, SEEK_SET) < 0) {
    f->failed = true;
    return false;
  }
  f->fd_pos_stale = false;
  f->buf_offset = logical;
  return true;
}

bool flush_write_buffer(File* f) {
  if (f->write_len == 0) return !f->failed;
  bool ok = !f->failed && write_all(f->fd, f->buf, f->write_len);
  f->buf_offset += static_cast<int64_t>(f->write_len);
  f->write_len = 0;
  if (!ok) {
    f->failed = true;
    f->write_cap = 0;  // later puts take the slow path and see the failure
  }
  return ok;
}

// Leaves write mode so that reading can start.
bool end_write_mode(File* f) {
  bool ok = flush_write_buffer(f);
  f->write_cap = 0;
  return ok;
}

}  // namespace

void file_set_watch(const FileWatch* watch) { file_watch = watch; }

File* file_adopt(int fd) { return file_from_fd(fd); }
File* file_adopt_new(int fd) { return file_from_fd(fd, true); }
File* file_open_read(const char* path) { return open_with(path, O_RDONLY); }
File* file_open_update(const char* path) { return open_with(path, O_RDWR); }
File* file_create(const char* path) { return open_with(path, O_RDWR | O_CREAT | O_TRUNC); }
File* file_create_nofollow(const char* path) {
  return open_with(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW);
}
File* file_create_new_at(int dir_fd, const char* name) {
  return open_at(dir_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
}
File* file_open_device(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return file_from_fd(fd);
}
File* file_open_append(const char* path) {
  File* f = open_with(path, O_RDWR | O_CREAT);
  if (f == nullptr) return nullptr;
  off_t end = ::lseek(f->fd, 0, SEEK_END);
  if (end < 0) {
    file_close(f);
    return nullptr;
  }
  f->buf_offset = end;
  return f;
}

bool file_close(File* f) {
  if (f == nullptr) return true;
  if (file_watch != nullptr) file_watch->closing(f);
  bool ok = flush_write_buffer(f);
  if (::close(f->fd) != 0 && errno != EINTR) ok = false;
  delete f;
  return ok;
}

int file_get_slow(File* f) {
  if (f->write_cap != 0 || f->write_len != 0) {
    if (!end_write_mode(f)) return -1;
  }
  f->buf_offset += static_cast<int64_t>(f->read_len);
  f->read_pos = f->read_len = 0;
  const size_t want = f->refill_size;
  if (want < FILE_BUFFER_SIZE) f->refill_size = want * 2;
  ssize_t r = read_on(f, f->buf, want);
  if (r <= 0) {
    f->at_eof = true;
    return -1;
  }
  f->at_eof = false;
  f->read_len = static_cast<size_t>(r);
  return f->buf[f->read_pos++];
}

bool file_put_slow(File* f, unsigned char c) {
  if (f->failed) return false;
  if (f->write_cap == 0) {
    if (!drop_read_buffer(f)) return false;
    f->write_cap = FILE_BUFFER_SIZE;
  } else if (!flush_write_buffer(f)) {
    return false;
  }
  f->buf[f->write_len++] = c;
  return true;
}

void file_unget(File* f) {
  if (f->read_pos > 0) --f->read_pos;
}

FileBytes file_fill(File* f) {
  if (f->read_pos >= f->read_len) {
    if (file_get_slow(f) < 0) return {f->buf, 0};
    --f->read_pos;
  }
  return file_buffered(f);
}

bool file_at_end(File* f) {
  if (file_get(f) < 0) return true;
  file_unget(f);
  return false;
}

size_t file_read(File* f, void* data, size_t n) {
  unsigned char* out = static_cast<unsigned char*>(data);
  size_t done = 0;
  while (done < n) {
    size_t avail = f->read_len - f->read_pos;
    if (avail == 0) {
      if (n - done >= FILE_BUFFER_SIZE && f->write_cap == 0 && f->write_len == 0) {
        // Large reads go straight to the caller's memory.
        f->buf_offset += static_cast<int64_t>(f->read_len);
        f->read_pos = f->read_len = 0;
        ssize_t r = read_on(f, out + done, n - done);
        if (r <= 0) {
          f->at_eof = true;
          break;
        }
        f->buf_offset += r;
        done += static_cast<size_t>(r);
        continue;
      }
      int c = file_get_slow(f);
      if (c < 0) break;
      out[done++] = static_cast<unsigned char>(c);
      continue;
    }
    size_t take = avail < n - done ? avail : n - done;
    std::memcpy(out + done, f->buf + f->read_pos, take);
    f->read_pos += take;
    done += take;
  }
  return done;
}

bool file_write(File* f, const void* data, size_t n) {
  const unsigned char* in = static_cast<const unsigned char*>(data);
  if (f->failed) return false;
  if (f->write_cap == 0) {
    if (!drop_read_buffer(f)) return false;
    f->write_cap = FILE_BUFFER_SIZE;
  }
  if (f->write_len + n <= FILE_BUFFER_SIZE) {
    std::memcpy(f->buf + f->write_len, in, n);
    f->write_len += n;
    return true;
  }
  // Past the buffer: the bytes buffered and those given go out up to the
  // last multiple of FILE_BUFFER_SIZE in the file they reach, the rest is
  // buffered. Writes that start and end on such a boundary cost the kernel
  // less: 64 KiB written 29 bytes off it took a third longer.
  const int64_t start = f->buf_offset;
  const int64_t end = start + static_cast<int64_t>(f->write_len + n);
  const int64_t cut = end - end % static_cast<int64_t>(FILE_BUFFER_SIZE);  // past start: more than a buffer
  const int64_t held_end = start + static_cast<int64_t>(f->write_len);
  bool ok;
  size_t kept;  // bytes of the buffer past cut
  size_t taken;  // bytes given that go out now
  if (cut >= held_end) {
    taken = static_cast<size_t>(cut - held_end);
    kept = 0;
    ok = write_both(f->fd, f->buf, f->write_len, in, taken);
  } else {
    taken = 0;
    kept = static_cast<size_t>(held_end - cut);
    ok = write_all(f->fd, f->buf, static_cast<size_t>(cut - start));
    std::memmove(f->buf, f->buf + (cut - start), kept);
  }
  f->buf_offset = cut;
  f->write_len = 0;
  if (!ok) {
    f->failed = true;
    f->write_cap = 0;  // later puts take the slow path and see the failure
    return false;
  }
  std::memcpy(f->buf + kept, in + taken, n - taken);
  f->write_len = kept + n - taken;
  return true;
}

int64_t file_tell(const File* f) {
  return f->buf_offset + static_cast<int64_t>(f->read_pos) + static_cast<int64_t>(f->write_len);
}

bool file_seek(File* f, int64_t offset, int whence) {
  int64_t target;
  if (whence == SEEK_CUR) {
    target = file_tell(f) + offset;
    whence = SEEK_SET;
    // A seek within the read buffer needs no system call.
    if (f->write_len == 0 && f->write_cap == 0 && target >= f->buf_offset &&
        target <= f->buf_offset + static_cast<int64_t>(f->read_len)) {
      f->read_pos = static_cast<size_t>(target - f->buf_offset);
      return true;
    }
  } else {
    target = offset;
  }
  // A pipe is only read on: forward by reading and passing over, never back.
  if (!f->seekable) {
    if (whence != SEEK_SET || f->write_len != 0 || f->write_cap != 0 || target < file_tell(f)) {
      return false;
    }
    unsigned char skipped[4096];
    while (file_tell(f) < target) {
      const int64_t left = target - file_tell(f);
      const size_t step = left < static_cast<int64_t>(sizeof skipped) ? static_cast<size_t>(left)
                                                                       : sizeof skipped;
      if (file_read(f, skipped, step) == 0) break;  // the end: later reads find it
    }
    return true;
  }
  const int64_t buffer_end = f->buf_offset + static_cast<int64_t>(f->read_len);
  const bool reading_on = f->write_len == 0 && f->write_cap == 0 && whence == SEEK_SET &&
                          target >= buffer_end &&
                          target - buffer_end <= static_cast<int64_t>(FILE_SHORT_SKIP);
  if (!flush_write_buffer(f)) return false;
  const bool was_reading = f->write_cap == 0;
  f->write_cap = 0;
  f->read_pos = f->read_len = 0;
  f->at_eof = false;
  if (!reading_on) f->refill_size = FILE_FIRST_REFILL;
  if (was_reading && f->seekable && whence == SEEK_SET && target >= 0) {
    // Only noted: the next read gives its offset (one system call, not two).
    f->buf_offset = target;
    f->fd_pos_stale = true;
    return true;
  }
  off_t r = ::lseek(f->fd, whence == SEEK_SET ? target : offset, whence);
  if (r < 0) return false;
  f->fd_pos_stale = false;
  f->buf_offset = r;
  return true;
}

int64_t file_size(File* f) {
  struct stat st;
  if (!flush_write_buffer(f) || ::fstat(f->fd, &st) != 0) return -1;
  return st.st_size;
}

bool file_truncate(File* f, int64_t size) {
  if (!flush_write_buffer(f) || ::ftruncate(f->fd, size) != 0) {
    f->failed = true;
    return false;
  }
  return file_seek(f, size, SEEK_SET);
}

bool file_flush(File* f) { return flush_write_buffer(f); }

bool file_sync(File* f) {
  if (!flush_write_buffer(f)) return false;
  if (::fsync(f->fd) != 0) {
    f->failed = true;
    return false;
  }
  return true;
}

namespace {

// Copies through the buffers: the simple path, and the one that tells a read
// that ends short from a write that fails.
int64_t copy_buffered(File* src, File* dst, int64_t n, bool* write_failed) {
  thread_local unsigned char block[FILE_BUFFER_SIZE];  // one per thread: files are copied on several
  int64_t done = 0;
  while (done < n) {
    size_t want = static_cast<size_t>(n - done < static_cast<int64_t>(sizeof block)
                                          ? n - done
                                          : static_cast<int64_t>(sizeof block));
    size_t got = file_read(src, block, want);
    if (got > 0 && !file_write(dst, block, got)) {
      *write_failed = true;
      return done;
    }
    done += static_cast<int64_t>(got);
    if (got < want) break;
  }
  return done;
}

// Below this a copy goes through the buffers: the system calls would cost
// more than the memcpy.
constexpr int64_t KERNEL_COPY_MIN = 2 * static_cast<int64_t>(FILE_BUFFER_SIZE);
constexpr size_t KERNEL_COPY_STEP = 1 << 30;

}  // namespace

int64_t file_copy(File* src, File* dst, int64_t n, bool* write_failed) {
  *write_failed = false;
  if (n <= 0) return 0;
  if (dst->failed) {
    *write_failed = true;
    return 0;
  }
  int64_t done = 0;
  if (n >= KERNEL_COPY_MIN && src != dst) {
    // What src has buffered goes through dst's buffer; then both buffers are
    // empty and both descriptors stand at the files' logical positions.
    size_t buffered = src->read_len - src->read_pos;
    if (src->write_len == 0 && src->write_cap == 0 && buffered > 0) {
      size_t take = static_cast<int64_t>(buffered) < n ? buffered : static_cast<size_t>(n);
      if (!file_write(dst, src->buf + src->read_pos, take)) {
        *write_failed = true;
        return 0;
      }
      src->read_pos += take;
      done = static_cast<int64_t>(take);
    }
    bool src_ready = src->write_len == 0 && src->write_cap == 0 && src->read_pos == src->read_len;
    if (src_ready && dst->write_cap == 0) src_ready = drop_read_buffer(dst);
    if (src_ready && flush_write_buffer(dst)) {
      // In write mode with nothing pending, dst's descriptor is at buf_offset;
      // in read mode with the buffer used up, src's is at buf_offset + read_len.
      dst->write_cap = FILE_BUFFER_SIZE;
      src->buf_offset += static_cast<int64_t>(src->read_len);
      src->read_pos = src->read_len = 0;
      src->refill_size = FILE_FIRST_REFILL;
      // src is read at its logical offset and left stale; dst's descriptor
      // position moves on with the copy.
      src->fd_pos_stale = src->seekable;
      while (n - done >= KERNEL_COPY_MIN) {
        int64_t left = n - done;
        size_t step = left < static_cast<int64_t>(KERNEL_COPY_STEP) ? static_cast<size_t>(left)
                                                                    : KERNEL_COPY_STEP;
        off_t in_at = static_cast<off_t>(src->buf_offset);
        ssize_t r = ::copy_file_range(src->fd, src->seekable ? &in_at : nullptr, dst->fd, nullptr,
                                      step, 0);
        if (r < 0 && errno == EINTR) continue;
        // An error (not supported here, a full disk, a size limit, a read
        // error) or the end of src: the buffered path below does the rest and
        // tells which it was.
        if (r <= 0) break;
        src->buf_offset += r;
        dst->buf_offset += r;
        done += r;
      }
    } else if (dst->failed) {
      *write_failed = true;
      return done;
    }
  }
  return done + copy_buffered(src, dst, n - done, write_failed);
}
