// Buffered binary files over POSIX descriptors: the archiver's only file I/O.
// Byte access inlines to a buffer step; a null File* is the "no output" handle
// and is never passed to these functions.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t FILE_BUFFER_SIZE = 64 * 1024;
// The first refill after a seek reads this much; each later refill in a row
// doubles it up to FILE_BUFFER_SIZE. A reader that seeks from header to
// header then reads a little per header, not a whole buffer. A forward seek
// that lands at most FILE_SHORT_SKIP past the buffered bytes counts as
// reading on, and keeps the refill size.
constexpr size_t FILE_FIRST_REFILL = 512;
constexpr size_t FILE_SHORT_SKIP = 4 * 1024;

struct File {
  int fd = -1;
  // Read mode: bytes buf[read_pos, read_len) are buffered input.
  size_t read_pos = 0;
  size_t read_len = 0;
  // Write mode: bytes buf[0, write_len) wait to be written; write_cap is 0
  // outside write mode so that file_put takes the slow path and switches.
  size_t write_len = 0;
  size_t write_cap = 0;
  int64_t buf_offset = 0;  // file offset of buf[0]
  bool at_eof = false;     // the last refill found the end of the file
  bool failed = false;     // a write, flush or seek failed; sticky
  size_t refill_size = FILE_BUFFER_SIZE;  // bytes the next refill asks for
  bool seekable = false;   // a regular file or the like, not a pipe
  // Read mode: the descriptor's own position is not at buf_offset + read_len
  // (a seek was only noted); reads then give the offset themselves.
  bool fd_pos_stale = false;
  unsigned char buf[FILE_BUFFER_SIZE];
};

// Opening takes host paths. All return nullptr on failure (errno is kept).
// They open only regular files (links followed), never waiting: a folder is
// refused with errno EISDIR, a FIFO, device or socket with errno ENODEV.
File* file_open_read(const char* path);
File* file_open_update(const char* path);           // read and write, must exist
File* file_create(const char* path);                // read and write, emptied or made
File* file_create_nofollow(const char* path);       // as file_create, refuses a symlink
File* file_open_append(const char* path);           // write at the end, made if missing
// Makes name new in the open folder dir_fd: fails when anything of that name
// exists (EEXIST), a dangling link included.
File* file_create_new_at(int dir_fd, const char* name);
// Opens a device such as /dev/full or /dev/zero for reading and writing: for
// the tests' fault injection only; the program itself opens regular files.
File* file_open_device(const char* path);
File* file_adopt(int fd);  // takes over an open descriptor (closed on failure)
// As file_adopt, for a regular file this run has just made: known to be seekable.
File* file_adopt_new(int fd);

// Closes and frees. False when a pending write or the close failed.
bool file_close(File* f);

// A watch told of every File opened and of every File about to be closed;
// none by default. For a host that runs the engine many times in one process
// and closes again what an early stop left open.
struct FileWatch {
  void (*opened)(File* f);
  void (*closing)(File* f);
};
// Puts watch in force (null: none).
void file_set_watch(const FileWatch* watch);

int file_get_slow(File* f);
bool file_put_slow(File* f, unsigned char c);

// Next byte 0..255, or -1 at the end of the file (or on a read error).
inline int file_get(File* f) {
  if (f->read_pos < f->read_len) return f->buf[f->read_pos++];
  return file_get_slow(f);
}

// Appends one byte. False once a write has failed.
inline bool file_put(File* f, int c) {
  if (f->write_len < f->write_cap) {
    f->buf[f->write_len++] = static_cast<unsigned char>(c);
    return true;
  }
  return file_put_slow(f, static_cast<unsigned char>(c));
}

// Gives back the byte last read by file_get (only one, only right after it).
void file_unget(File* f);

// Read-ahead for decoders: a view of the bytes buffered and not yet read.
struct FileBytes {
  const unsigned char* data;
  size_t size;
};

// The buffered bytes not yet read (none in write mode); reads nothing.
inline FileBytes file_buffered(const File* f) { return {f->buf + f->read_pos, f->read_len - f->read_pos}; }

// As file_buffered, but refills the buffer first when it is empty, as
// file_get would; empty only at the end of the file (or on a read error).
FileBytes file_fill(File* f);

// Takes the first n bytes of the last view as read (n at most its size).
inline void file_consume(File* f, size_t n) { f->read_pos += n; }

// True when no byte is left to read; reads ahead but consumes nothing.
bool file_at_end(File* f);

// Block transfers. file_read returns the bytes read (short only at the end);
// file_write returns false on failure.
size_t file_read(File* f, void* data, size_t n);
bool file_write(File* f, const void* data, size_t n);

// Seeks like lseek (SEEK_SET, SEEK_CUR, SEEK_END) relative to the logical
// position. Returns false on failure.
bool file_seek(File* f, int64_t offset, int whence);
int64_t file_tell(const File* f);
int64_t file_size(File* f);  // -1 on failure
// Cuts the file to size bytes and moves its position there; false on failure.
bool file_truncate(File* f, int64_t size);

// Writes out the buffer; false on failure. file_sync also fsyncs.
bool file_flush(File* f);
bool file_sync(File* f);

// Copies up to n bytes from the current position of src to dst, in blocks,
// in the kernel where it can (copy_file_range), through the buffers where it
// cannot. Returns the bytes copied (short when src ends); sets *write_failed
// on a failed write and stops there. Both files' positions move on by the
// bytes copied, as with file_read and file_write.
int64_t file_copy(File* src, File* dst, int64_t n, bool* write_failed);
