// Case-insensitive name lookup, each folder's names read once and indexed by
// their upper-case form.
#include "archiver/platform/folder_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <utility>

namespace {

struct FolderNames {
  struct timespec read_at {};  // the folder's modification time when indexed
  std::map<std::string, std::set<std::string>> by_upper;
};

using FolderKey = std::pair<dev_t, ino_t>;

std::map<FolderKey, FolderNames>& folders() {
  static std::map<FolderKey, FolderNames> all;
  return all;
}


std::string upper(const char* s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void read_folder(int dir_fd, FolderNames* names) {
  names->by_upper.clear();
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names->by_upper[upper(e->d_name)].insert(name);
  }
  ::closedir(d);
}

// The index of the folder, read when it is new to this run or was changed
// by someone else since. The time is taken before the reading, so a change
// made while the folder is read shows at the next lookup.
FolderNames* names_of(int dir_fd) {
  struct stat st;
  if (::fstat(dir_fd, &st) != 0) return nullptr;
  auto [it, fresh] = folders().try_emplace(FolderKey(st.st_dev, st.st_ino));
  if (fresh || !same_time(it->second.read_at, st.st_mtim)) {
    it->second.read_at = st.st_mtim;
    read_folder(dir_fd, &it->second);
  }
  return &it->second;
}

bool exists_at(int dir_fd, const std::string& name) {
  struct stat st;
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

std::string folder_find(int dir_fd, const char* part) {
  FolderNames* names = names_of(dir_fd);
  if (names == nullptr) return exists_at(dir_fd, part) ? part : std::string();
  // The index is the folder as it is, but for a name made by another run
  // within the folder time's resolution: the callers make new names without
  // replacing any, and so meet such a name when they make theirs.
  auto it = names->by_upper.find(upper(part));
  if (it == names->by_upper.end()) return std::string();
  std::set<std::string>& spellings = it->second;
  if (spellings.count(part) != 0 && exists_at(dir_fd, part)) return part;
  // A name removed since it was indexed is dropped on the way.
  while (!spellings.empty() && !exists_at(dir_fd, *spellings.begin())) {
    spellings.erase(spellings.begin());
  }
  return spellings.empty() ? std::string() : *spellings.begin();
}

void folder_noted(int dir_fd, const char* name) {
  struct stat st;
  if (::fstat(dir_fd, &st) != 0) return;
  auto it = folders().find(FolderKey(st.st_dev, st.st_ino));
  if (it == folders().end()) return;  // not read yet: read whole when first needed
  it->second.by_upper[upper(name)].insert(name);
  it->second.read_at = st.st_mtim;
}

void folder_index_forget() { folders().clear(); }
