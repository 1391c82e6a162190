// Case-insensitive name lookup, each folder's names read once and indexed by
// their upper-case form.
#include "archiver/platform/folder_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The names of one folder, each once, in one block of text ('\0' after
// each), found through an open-addressed table keyed by a hash of the
// name's upper-case form: the name's own bytes and a few more, so that a
// folder of many thousand names costs little memory.
struct FolderNames {
  struct timespec read_at {};  // the folder's modification time when indexed
  std::string text;            // the names
  // Per slot: EMPTY, GONE (a name dropped; lookups go on past it) or the
  // name's offset in text. Never more than half full, counting the GONE.
  std::vector<uint32_t> slots;
  size_t taken = 0;  // slots not EMPTY
};

constexpr uint32_t EMPTY = 0xFFFFFFFF;
constexpr uint32_t GONE = 0xFFFFFFFE;
constexpr size_t FIRST_SLOTS = 64;

using FolderKey = std::pair<dev_t, ino_t>;

std::map<FolderKey, FolderNames>& folders() {
  static std::map<FolderKey, FolderNames> all;
  return all;
}

char upper_of(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

size_t upper_hash(const char* s) {
  uint64_t h = 14695981039346656037u;  // FNV-1a
  for (; *s != '\0'; ++s) h = (h ^ static_cast<unsigned char>(upper_of(*s))) * 1099511628211u;
  return static_cast<size_t>(h ^ (h >> 29));
}

bool same_upper(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (upper_of(*a) != upper_of(*b)) return false;
  }
  return *a == *b;
}

const char* name_at(const FolderNames& f, uint32_t offset) { return f.text.c_str() + offset; }

void place(std::vector<uint32_t>& slots, size_t hash, uint32_t offset) {
  const size_t mask = slots.size() - 1;
  size_t i = hash & mask;
  while (slots[i] != EMPTY) i = (i + 1) & mask;
  slots[i] = offset;
}

// Room for one more name: the table doubled (or only rid of its GONE slots)
// when it would be more than half full.
void make_room(FolderNames* f) {
  if (f->slots.empty()) f->slots.assign(FIRST_SLOTS, EMPTY);
  if ((f->taken + 1) * 2 <= f->slots.size()) return;
  size_t live = 0;
  for (uint32_t s : f->slots) live += s < GONE ? 1 : 0;
  size_t size = f->slots.size();
  while ((live + 1) * 4 > size) size *= 2;  // at most a quarter full after
  std::vector<uint32_t> grown(size, EMPTY);
  for (uint32_t s : f->slots) {
    if (s < GONE) place(grown, upper_hash(name_at(*f, s)), s);
  }
  f->slots.swap(grown);
  f->taken = live;
}

// Adds name unless it is there already.
void add_name(FolderNames* f, const char* name) {
  make_room(f);
  const size_t mask = f->slots.size() - 1;
  size_t i = upper_hash(name) & mask;
  for (; f->slots[i] != EMPTY; i = (i + 1) & mask) {
    if (f->slots[i] != GONE && std::strcmp(name_at(*f, f->slots[i]), name) == 0) return;
  }
  f->slots[i] = static_cast<uint32_t>(f->text.size());
  f->text.append(name);
  f->text.push_back('\0');
  ++f->taken;
}

// The slots of every spelling of part, the smallest name first.
std::vector<size_t> spellings_of(const FolderNames& f, const char* part) {
  std::vector<size_t> found;
  if (f.slots.empty()) return found;
  const size_t mask = f.slots.size() - 1;
  for (size_t i = upper_hash(part) & mask; f.slots[i] != EMPTY; i = (i + 1) & mask) {
    if (f.slots[i] != GONE && same_upper(name_at(f, f.slots[i]), part)) found.push_back(i);
  }
  std::sort(found.begin(), found.end(), [&f](size_t a, size_t b) {
    return std::strcmp(name_at(f, f.slots[a]), name_at(f, f.slots[b])) < 0;
  });
  return found;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void read_folder(int dir_fd, FolderNames* names) {
  names->text.clear();
  names->slots.clear();
  names->taken = 0;
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (const struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    add_name(names, e->d_name);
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
  const std::vector<size_t> spellings = spellings_of(*names, part);
  for (size_t i : spellings) {
    if (std::strcmp(name_at(*names, names->slots[i]), part) == 0 && exists_at(dir_fd, part)) return part;
  }
  // A name removed since it was indexed is dropped on the way.
  for (size_t i : spellings) {
    const std::string name = name_at(*names, names->slots[i]);
    if (exists_at(dir_fd, name)) return name;
    names->slots[i] = GONE;
  }
  return std::string();
}

void folder_noted(int dir_fd, const char* name) {
  struct stat st;
  if (::fstat(dir_fd, &st) != 0) return;
  auto it = folders().find(FolderKey(st.st_dev, st.st_ino));
  if (it == folders().end()) return;  // not read yet: read whole when first needed
  add_name(&it->second, name);
  it->second.read_at = st.st_mtim;
}

void folder_index_forget() { folders().clear(); }
