// DOS names onto host paths, and the file operations that take DOS names.
#include "archiver/platform/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archiver/platform/folder_index.h"

namespace {

// Uses lstat, so a dangling link exists here and a final link is not followed. A path that lstat
// cannot reach, for lack of permission say, counts as missing.
bool exists_exactly(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals part ignoring case, the smallest such
// name when there are several; empty when there is none.
std::string find_ignoring_case(const std::string& dir, const std::string& part) {
  // An empty dir is the start of a relative name, so its first component is looked up in the
  // current folder.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened gives the same answer as no match, and the caller keeps the
  // spelling it was given.
  if (fd < 0) return std::string();
  std::string found = folder_find(fd, part.c_str());
  ::close(fd);
  return found;
}

}  // namespace

bool same_ignoring_case(const char* a, const char* b) {
  // Only ASCII letters are folded, whatever the locale; bytes above 127 must match exactly.
  // Testing for a difference before the end makes "AB" and "ABC" unequal, since 0 meets 'C'.
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

bool dos_to_host(const char* dos_name, char* host, int size) {
  std::string given(dos_name);
  for (char& c : given) {
    if (c == '\\') c = '/';
  }
  std::string path;
  // A name that exists as spelled needs no folder reads, and is never swapped for a match in
  // another case.
  if (!exists_exactly(given)) {
    // Walk the components; once one is missing, the rest stay as given.
    size_t pos = 0;
    bool found_all = true;
    // The leading slash goes into path first, so that the first lookup opens the root and not the
    // current folder.
    if (!given.empty() && given[0] == '/') {
      path.push_back('/');
      pos = 1;
    }
    // The bound is inclusive so that a trailing slash survives: "SUB\" ends with an empty part at
    // pos 4 and gives "Sub/".
    while (pos <= given.size()) {
      size_t slash = given.find('/', pos);
      if (slash == std::string::npos) slash = given.size();
      std::string part = given.substr(pos, slash - pos);
      std::string dir = path;
      // For "SUB\NEW\X.TXT" with only Sub present, SUB becomes Sub, NEW finds no match and clears
      // found_all, and X.TXT is copied without a lookup. dir already ends in its slash, so plain
      // joining is enough.
      if (!part.empty() && found_all && !exists_exactly(dir + part)) {
        std::string match = find_ignoring_case(dir, part);
        if (match.empty()) {
          found_all = false;
        } else {
          part = match;
        }
      }
      path += part;
      if (slash < given.size()) path += '/';
      pos = slash + 1;
    }
  } else {
    path = given;
  }
  // The extra byte is the terminating 0; on refusal host is left unwritten.
  if (path.size() + 1 > static_cast<size_t>(size)) return false;
  std::memcpy(host, path.c_str(), path.size() + 1);
  return true;
}

File* host_open_read(const char* host_path) {
  File* f = file_open_read(host_path);
  if (f == nullptr) return nullptr;
  struct stat st;
  // A read-only open succeeds on a folder, so the kind is checked afterwards, on the descriptor
  // itself.
  if (::fstat(f->fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    file_close(f);
    // Set after the close, which could change errno.
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

File* dos_open_read(const char* dos_name) {
  char host[HOST_PATH_SIZE];
  if (!dos_to_host(dos_name, host, sizeof host)) return nullptr;
  return host_open_read(host);
}

File* dos_create(const char* dos_name) {
  char host[HOST_PATH_SIZE];
  if (!dos_to_host(dos_name, host, sizeof host)) return nullptr;
  return file_create(host);
}

File* dos_create_new_archive(const char* dos_name) {
  char host[HOST_PATH_SIZE];
  if (!dos_to_host(dos_name, host, sizeof host)) return nullptr;
  return file_open_append(host);
}

// Tests by opening, so a file without read permission counts as absent.
bool dos_exists(const char* dos_name) {
  File* f = dos_open_read(dos_name);
  if (f == nullptr) return false;
  file_close(f);
  return true;
}

bool dos_is_directory(const char* dos_name) {
  char host[HOST_PATH_SIZE];
  struct stat st;
  return dos_to_host(dos_name, host, sizeof host) && ::stat(host, &st) == 0 &&
         S_ISDIR(st.st_mode);
}

bool host_is_special(const char* host_path) {
  struct stat st;
  return ::stat(host_path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool dos_is_special(const char* dos_name) {
  char host[HOST_PATH_SIZE];
  return dos_to_host(dos_name, host, sizeof host) && host_is_special(host);
}

// unlink removes a link itself, not its target, and refuses a folder.
bool dos_remove(const char* dos_name) {
  char host[HOST_PATH_SIZE];
  return dos_to_host(dos_name, host, sizeof host) && ::unlink(host) == 0;
}

bool dos_rename(const char* from, const char* to) {
  char host_from[HOST_PATH_SIZE], host_to[HOST_PATH_SIZE];
  return dos_to_host(from, host_from, sizeof host_from) &&
         dos_to_host(to, host_to, sizeof host_to) && std::rename(host_from, host_to) == 0;
}

// Inode numbers are unique only within one file system, hence the device as well. Hard links and
// symbolic links to the open file match too.
bool dos_names_open_file(const char* dos_name, const File* f) {
  char host[HOST_PATH_SIZE];
  struct stat named, open;
  return dos_to_host(dos_name, host, sizeof host) && ::stat(host, &named) == 0 &&
         ::fstat(f->fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool same_open_file(const File* a, const File* b) {
  struct stat sa, sb;
  return ::fstat(a->fd, &sa) == 0 && ::fstat(b->fd, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}
