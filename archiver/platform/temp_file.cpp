// The packer's private scratch file.
#include "archiver/platform/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

File* spare = nullptr;  // given back, taken again

int unnamed_in(const std::string& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  // O_TMPFILE unsupported by the kernel or the file system: a unique name
  // made exclusively, removed while it is open.
  std::string name = folder + "/.wextemp.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

File* private_temp_take() {
  if (spare != nullptr) {
    File* f = spare;
    spare = nullptr;
    if (file_seek(f, 0, SEEK_SET)) return f;
    file_close(f);
  }
  int fd = unnamed_in(".");
  if (fd < 0) {
    const char* tmp = std::getenv("TMPDIR");
    fd = unnamed_in(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  }
  return fd < 0 ? nullptr : file_adopt(fd);
}

void private_temp_give_back(File* f) {
  if (f == nullptr) return;
  if (spare == nullptr) {
    spare = f;
  } else {
    file_close(f);
  }
}

void private_temp_release() {
  if (spare != nullptr) file_close(spare);
  spare = nullptr;
}
