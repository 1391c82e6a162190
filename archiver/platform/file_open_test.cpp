// The openers take regular files only and never wait on a FIFO or a device.
#include "archiver/platform/file.h"

#include "archiver/platform/scratch_dir_fixture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using FileOpen = testfiles::InScratchDirectory;

using Opener = File* (*)(const char*);

// The openers share one signature, so each check below runs over the whole table; what names the
// opener in a failure message.
const struct {
  const char* what;
  Opener open;
} OPENERS[] = {
    {"read", file_open_read},     {"update", file_open_update},
    {"create", file_create},      {"create_nofollow", file_create_nofollow},
    {"append", file_open_append},
};

TEST_F(FileOpen, EveryOpenerRefusesFifosFoldersSocketsAndDevices) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  // Binding the socket is what makes its name appear in the folder; nothing listens on it or
  // connects to it.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = at("sock");
  // Strictly less, because strcpy also copies the terminating null into the fixed array sun_path.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink(at("fifo"), at("link_to_fifo"));

  // The link to the FIFO expects the FIFO's own error, since these openers follow links and judge
  // what they reach.
  const struct {
    std::string path;
    int err;
  } refused[] = {
      {at("fifo"), ENODEV},   {at("link_to_fifo"), ENODEV}, {at("sock"), ENODEV},
      {"/dev/null", ENODEV},  {at("folder"), EISDIR},
  };
  for (const auto& o : OPENERS) {
    for (const auto& r : refused) {
      // This opener stops at the link itself and never sees the FIFO behind it, so the errno in
      // the table does not apply.
      if (o.open == file_create_nofollow && r.path == at("link_to_fifo")) continue;  // ELOOP
      // Cleared so that an errno left by the round before cannot pass for this one's.
      errno = 0;
      File* f = o.open(r.path.c_str());
      EXPECT_EQ(f, nullptr) << o.what << " " << r.path;
      if (f != nullptr) file_close(f);
      EXPECT_EQ(errno, r.err) << o.what << " " << r.path;
    }
  }
  ::close(sock);
  EXPECT_TRUE(fs::is_fifo(at("fifo")));  // left as it was
}

TEST_F(FileOpen, RegularFilesAndLinksToThemOpen) {
  {
    File* f = file_create(at("plain").c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(file_write(f, "abc", 3));
    ASSERT_TRUE(file_close(f));
  }
  fs::create_symlink(at("plain"), at("link"));
  // The remaining openers (read, update, append) run in turn on the same three bytes, so a size of
  // 3 each time also shows that none of them emptied the file.
  for (const auto& o : OPENERS) {
    if (o.open == file_create || o.open == file_create_nofollow) continue;  // they empty it
    for (const char* name : {"plain", "link"}) {
      File* f = o.open(at(name).c_str());
      ASSERT_NE(f, nullptr) << o.what << " " << name;
      EXPECT_EQ(file_size(f), 3) << o.what << " " << name;
      file_close(f);
    }
  }
}

}  // namespace
