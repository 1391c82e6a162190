// The archive lock against a real second process, and the lock file's life.
#include "archiver/platform/lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "archiver/platform/scratch_dir_fixture.h"

namespace {

namespace fs = std::filesystem;
using ArchiveLock = testfiles::InScratchDirectory;

// A second process holds the lock on WORK.WEX until told to end; it ends
// without letting go, as a killed run would, and leaves the lock file.
TEST_F(ArchiveLock, ASecondProcessMakesItBusyUntilItEnds) {
  int held[2], go[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    char c = archive_lock("WORK.WEX") == LockResult::held ? 'y' : 'n';
    if (::write(held[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(archive_lock("WORK.WEX"), LockResult::busy);
  ASSERT_EQ(archive_lock("OTHER.WEX"), LockResult::held);  // another archive
  archive_unlock();
  EXPECT_FALSE(fs::exists(".OTHER.WEX.lock"));
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(fs::exists(".WORK.WEX.lock"));
  ASSERT_EQ(archive_lock("WORK.WEX"), LockResult::held);
  archive_unlock();
  EXPECT_FALSE(fs::exists(".WORK.WEX.lock"));
  for (int fd : {held[0], held[1], go[0], go[1]}) ::close(fd);
}

TEST_F(ArchiveLock, BesideAnArchiveInAFolder) {
  fs::create_directory("sub");
  ASSERT_EQ(archive_lock("sub/WORK.WEX"), LockResult::held);
  EXPECT_TRUE(fs::exists("sub/.WORK.WEX.lock"));
  archive_unlock();
  EXPECT_FALSE(fs::exists("sub/.WORK.WEX.lock"));
}

// A lock file left by a killed run is taken over and removed; a file of that
// name that holds something is not the lock's to remove.
TEST_F(ArchiveLock, LeftoverLockFiles) {
  std::ofstream(".WORK.WEX.lock").close();
  ASSERT_EQ(archive_lock("WORK.WEX"), LockResult::held);
  archive_unlock();
  EXPECT_FALSE(fs::exists(".WORK.WEX.lock"));

  std::ofstream(".WORK.WEX.lock") << "someone's notes";
  ASSERT_EQ(archive_lock("WORK.WEX"), LockResult::held);
  archive_unlock();
  EXPECT_TRUE(fs::exists(".WORK.WEX.lock"));

  fs::remove(".WORK.WEX.lock");
  fs::create_symlink("elsewhere", ".WORK.WEX.lock");
  EXPECT_EQ(archive_lock("WORK.WEX"), LockResult::failed);
  EXPECT_FALSE(fs::exists("elsewhere"));
}

}  // namespace
