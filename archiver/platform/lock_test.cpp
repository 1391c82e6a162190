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

char lock_host[4200];  // the lock file of the last lock taken

LockResult lock(const char* backup) {
  if (!lock_path_for(backup, lock_host, sizeof lock_host)) return LockResult::failed;
  return backup_lock(lock_host);
}

// A second process holds the lock on WORK.BAK until told to end; it ends
// without letting go, as a killed run would, and leaves the lock file.
TEST_F(ArchiveLock, ASecondProcessMakesItBusyUntilItEnds) {
  int held[2], go[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    char c = lock("WORK.BAK") == LockResult::held ? 'y' : 'n';
    if (::write(held[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(lock("WORK.BAK"), LockResult::busy);
  ASSERT_EQ(lock("OTHER.BAK"), LockResult::held);  // another archive
  backup_unlock();
  EXPECT_FALSE(fs::exists(".OTHER.BAK.lock"));
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(fs::exists(".WORK.BAK.lock"));
  ASSERT_EQ(lock("WORK.BAK"), LockResult::held);
  backup_unlock();
  EXPECT_FALSE(fs::exists(".WORK.BAK.lock"));  // a killed run's: it holds the program's mark
  for (int fd : {held[0], held[1], go[0], go[1]}) ::close(fd);
}

TEST_F(ArchiveLock, BesideAnArchiveInAFolder) {
  fs::create_directory("sub");
  ASSERT_EQ(lock("sub/WORK.BAK"), LockResult::held);
  EXPECT_TRUE(fs::exists("sub/.WORK.BAK.lock"));
  backup_unlock();
  EXPECT_FALSE(fs::exists("sub/.WORK.BAK.lock"));
}

// A file of the lock's name that the program did not make is used and left
// as it is, empty or not; a link there is never followed.
TEST_F(ArchiveLock, FilesOfTheLocksNameThatThisRunDidNotMake) {
  for (const char* contents : {"", "someone's notes"}) {
    SCOPED_TRACE(contents);
    std::ofstream(".WORK.BAK.lock") << contents;
    ASSERT_EQ(lock("WORK.BAK"), LockResult::held);
    backup_unlock();
    EXPECT_TRUE(fs::exists(".WORK.BAK.lock"));
    fs::remove(".WORK.BAK.lock");
  }
  fs::create_symlink("elsewhere", ".WORK.BAK.lock");
  EXPECT_EQ(lock("WORK.BAK"), LockResult::failed);
  EXPECT_FALSE(fs::exists("elsewhere"));
}

// Where no lock file can be made the lock fails with the reason kept, and
// the lock file named.
TEST_F(ArchiveLock, NoPlaceForALockFile) {
  errno = 0;
  EXPECT_EQ(lock("missing/WORK.BAK"), LockResult::failed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_STREQ(lock_host, "missing/.WORK.BAK.lock");
}

}  // namespace
