// A small tmpfs mounted on a folder for the length of a test, for adds that
// must fit the room a disk has (mounting needs root; `why` says what failed).
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace cli {

struct SmallDisk {
  std::string path;
  std::string why;  // empty when mounted
  SmallDisk(const std::string& at, const char* size) : path(at) {
    std::filesystem::create_directory(path);
    const std::string options = std::string("size=") + size;
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (why.empty()) ::umount2(path.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
};

}  // namespace cli
