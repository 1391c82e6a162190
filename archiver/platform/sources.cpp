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
  if (::localtime_r(&when, &local) != nullptr) {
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

void walk(const std::string& dir, const std::string& relative, const std::string& real_root,
          const std::function<void(const std::string&, const std::string&, WalkFound)>& visit) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    // Its files would be missing from the archive without a word.
    if (errno != ENOENT) visit(dir, relative, WalkFound::unreadable);
    return;
  }
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  const bool read_error = errno != 0;
  ::closedir(d);
  if (read_error) {
    visit(dir, relative, WalkFound::unreadable);
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::string host = dir + "/" + n;
    const std::string rel = relative.empty() ? n : relative + "\\" + n;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) {
      if (errno != ENOENT) visit(host, rel, WalkFound::not_regular);  // else gone meanwhile
      continue;
    }
    FileId id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    if (is_held_lock_file(id)) continue;
    if (S_ISDIR(st.st_mode)) {
      walk(host, rel, real_root, visit);
    } else if (S_ISREG(st.st_mode)) {
      visit(host, rel, WalkFound::file);
    } else if (S_ISLNK(st.st_mode)) {
      const std::string target = real_path(host);
      struct stat t;
      const bool inside = !target.empty() && target.compare(0, real_root.size() + 1, real_root + "/") == 0;
      const bool regular = inside && ::stat(target.c_str(), &t) == 0 && S_ISREG(t.st_mode);
      visit(host, rel, regular ? WalkFound::file : WalkFound::link_outside);
    } else {
      visit(host, rel, WalkFound::not_regular);
    }
  }
}

}  // namespace

void walk_folder(const std::string& root,
                 const std::function<void(const std::string& host, const std::string& relative,
                                          WalkFound found)>& visit) {
  std::string real_root = real_path(root);
  if (real_root == "/") real_root.clear();  // every path lies below "/"
  walk(root, "", real_root, visit);
}

SourceInfo source_info(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return SourceInfo();
  SourceInfo info = info_of(st);
  if (info.regular && ::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) != 0) info.regular = false;
  return info;
}

File* host_open_regular(const char* path, SourceInfo* info) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO or a device does not hold the open; a regular file
    // ignores the flag.
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  if (info != nullptr) *info = info_of(st);
  return file_adopt(fd);
}

bool source_state(File* f, SourceState* state) {
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return false;
  state->size = static_cast<int64_t>(st.st_size);
  state->mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
  state->mtime_nsec = st.st_mtim.tv_nsec;
  return true;
}
