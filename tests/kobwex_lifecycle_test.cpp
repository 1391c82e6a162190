// The archive's name on a real machine while it is rewritten: SIGKILLs at
// many points of an add whose data reads like an end mark, archives that
// share a backup name, writers of two users, and lock files the run did not
// make.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/background_run.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using wexfix::end_mark;
using wexfix::stored;

cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input = "", int uid = -1) {
  return cli::run(KOBWEX_PATH, args, input, dir.path(), uid);
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The name of old entry i: M0.TXT, M1.TXT, ...
std::string old_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "M%d.TXT", i);
  return name;
}

// Old entries whose names sort after every file added here, so that a new
// entry goes first and everything else comes after it.
std::string old_archive(int entries) {
  std::string a;
  for (int i = 0; i < entries; ++i) a += stored(old_name(i), old_name(i));
  return a + end_mark();
}

// A text of exactly 26 distinct letters drawn evenly at random, never one
// twice in a row (no runs to pack): it is squeezed, and its decode tree (26
// nodes) begins with the bytes 1A 00.
std::string text_of_26_letters(size_t n) {
  std::mt19937 gen(11);
  std::string s(n, 'A');
  for (size_t i = 0; i < n; ++i) {
    const int previous = i == 0 ? -1 : s[i - 1] - 'A';
    int letter = static_cast<int>(gen() % 25);
    if (letter >= previous && previous >= 0) ++letter;
    s[i] = static_cast<char>('A' + letter);
  }
  return s;
}

// -------------------------------------------------------------------- kills

// SIGKILL spread over the add of a file whose stored form begins 1A 00 (what
// a reader takes for an end mark), as a new first entry: after every kill the
// archive's name holds the old archive byte for byte, or the complete new
// one, and L and T agree: no entry after the new one is ever lost from view.
TEST(Killed, AnAddNeverLeavesATornArchive) {
  const int OLD_ENTRIES = 8;
  const std::string original = old_archive(OLD_ENTRIES);
  const struct {
    const char* what;
    std::string data;
    const char* word;
  } cases[] = {
      {"stored data beginning 1A 00", std::string("\x1A\x00", 2) + cli::random_bytes(4000000, 5),
       "storing, "},
      {"squeezed text whose tree begins 1A 00", text_of_26_letters(6000000), "squeezing, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The premise: the method, and the new entry's data beginning 1A 00.
    cli::ScratchDir probe;
    probe.write("WORK.WEX", original);
    probe.write("A.DAT", c.data);
    const auto t0 = std::chrono::steady_clock::now();
    cli::RunResult r = kobwex(probe, {"Z", "WORK", "A.DAT"});
    const auto whole = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find(c.word), std::string::npos) << r.out;
    ASSERT_EQ(probe.read("WORK.WEX").substr(29, 2), std::string("\x1A\x00", 2));

    int old_kept = 0, new_complete = 0;
    for (int step = 0; step <= 16; ++step) {
      SCOPED_TRACE("kill at step " + std::to_string(step));
      cli::ScratchDir d;
      d.write("WORK.WEX", original);
      d.write("A.DAT", c.data);
      cli::Background run(d, {"Z", "WORK", "A.DAT"});
      std::this_thread::sleep_for(whole * step / 15);
      run.kill_and_finish(SIGKILL);
      ASSERT_TRUE(d.exists("WORK.WEX"));
      const bool old = d.read("WORK.WEX") == original;
      old ? ++old_kept : ++new_complete;
      const size_t entries = OLD_ENTRIES + (old ? 0 : 1);
      cli::RunResult l = kobwex(d, {"L", "WORK"}, "q\n");
      EXPECT_EQ(l.status, 0) << l.out << l.err;
      for (int i = 0; i < OLD_ENTRIES; ++i) {
        EXPECT_NE(l.out.find(old_name(i)), std::string::npos) << l.out;
      }
      cli::RunResult t = kobwex(d, {"T", "WORK"}, "q\n");
      EXPECT_EQ(t.status, 0) << t.out << t.err;
      EXPECT_EQ(count_of(t.out, " is okay\n"), entries) << t.out;
      if (::testing::Test::HasFailure()) return;
    }
    std::printf("%s: %d kills left the old archive, %d the complete new one\n", c.what, old_kept,
                new_complete);
    EXPECT_GT(old_kept, 0);
  }
}

// Z WORK A.DAT in d under strace with the fault injections inject (a leak
// check, which cannot work under ptrace, off in sanitizer builds).
cli::RunResult traced(const char* inject, const cli::ScratchDir& d) {
  const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 exec strace -f -o /dev/null ") +
                              inject + " \"$0\" Z WORK A.DAT";
  return cli::run("/bin/sh", {"-c", command, KOBWEX_PATH}, "", d.path());
}

// The run killed (by strace's fault injection, at the system call itself) at
// each step that puts the complete new archive in place, with and without
// hard links. After each, L and T see a complete archive under the name, or
// the one state without an archive is named; the next update goes on (the
// backup question answered Y) or refuses to touch the complete backup.
TEST(Killed, AtEachStepOfPuttingTheNewArchiveInPlace) {
  if (std::system("strace -o /dev/null -e inject=link:error=EPERM true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot inject faults here";
  }
  const std::string original = old_archive(2);
  const struct {
    const char* what;
    const char* inject;  // strace's options
    const char* archive;  // "old", "new" or "" (missing)
    bool backup;          // WORK.BAK left, the old archive
    size_t hidden;        // complete new archives left under a hidden name
  } cases[] = {
      {"naming the unnamed new archive", "-e inject=linkat:error=EIO:signal=SIGKILL", "old", false, 0},
      {"linking the backup", "-e inject=link:error=EIO:signal=SIGKILL", "old", false, 1},
      {"renaming the new archive over the old", "-e inject=rename:error=EIO:signal=SIGKILL", "old",
       true, 1},
      {"deleting the backup", "-e inject=unlink:error=EIO:signal=SIGKILL", "new", true, 0},
      {"no hard links: renaming the old archive to the backup",
       "-e inject=link:error=EPERM -e inject=renameat2:error=EIO:signal=SIGKILL", "old", false, 1},
      {"no hard links: renaming the new archive after it",
       "-e inject=link:error=EPERM -e inject=renameat2:when=2:error=EIO:signal=SIGKILL", "", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir d;
    d.write("WORK.WEX", original);
    d.write("a.dat", "the new file");
    cli::RunResult r = traced(c.inject, d);
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.out << r.err;
    size_t hidden = 0;
    for (const auto& e : fs::directory_iterator(d.path())) {
      const std::string n = e.path().filename().string();
      if (n.rfind(".WORK.WEX.", 0) == 0) ++hidden;
    }
    EXPECT_EQ(hidden, c.hidden);
    EXPECT_EQ(d.exists("WORK.BAK"), c.backup);
    if (c.backup) {
      EXPECT_EQ(d.read("WORK.BAK"), original);
    }
    const std::string state = c.archive;
    if (state.empty()) {
      EXPECT_FALSE(d.exists("WORK.WEX"));
      cli::RunResult l = kobwex(d, {"L", "WORK"}, "q\n");
      EXPECT_EQ(l.status, 1);
      EXPECT_NE(l.out.find("WARNING: WORK.WEX: Missing (an update was cut off); the complete "
                           "archive is WORK.BAK\n"),
                std::string::npos) << l.out;
      cli::RunResult z = kobwex(d, {"Z", "WORK", "A.DAT"}, "y\n");
      EXPECT_EQ(z.status, 1);
      EXPECT_EQ(d.read("WORK.BAK"), original);
      continue;
    }
    EXPECT_EQ(d.read("WORK.WEX") == original, state == "old");
    const size_t entries = state == "old" ? 2 : 3;
    cli::RunResult t = kobwex(d, {"T", "WORK"}, "q\n");
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(count_of(t.out, " is okay\n"), entries) << t.out;
    cli::RunResult l = kobwex(d, {"L", "WORK"}, "q\n");
    EXPECT_EQ(l.status, 0) << l.out;
    cli::RunResult z = kobwex(d, {"Z", "WORK", "A.DAT"}, "y\n");
    EXPECT_EQ(z.status, 0) << z.out << z.err;
    EXPECT_FALSE(d.exists("WORK.BAK"));
    EXPECT_FALSE(d.exists(".WORK.BAK.lock"));  // the killed run's, which holds the mark
    t = kobwex(d, {"T", "WORK"}, "q\n");
    EXPECT_EQ(count_of(t.out, " is okay\n"), 3u) << t.out;
  }
}

// Where the folder takes no hard links (made to fail), the previous archive
// is renamed to the backup and the new one put in its place; a failure of
// that last rename puts the previous archive back.
TEST(NoHardLinks, RenamesPutTheArchiveInPlaceOrBack) {
  if (std::system("strace -o /dev/null -e inject=link:error=EPERM true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot inject faults here";
  }
  const std::string original = old_archive(2);
  const struct {
    const char* what;
    const char* inject;
    int status;
    const char* err;
  } cases[] = {
      {"the renames succeed", "-e inject=link:error=EPERM", 0, ""},
      {"the second rename fails", "-e inject=link:error=EPERM -e inject=renameat2:when=2:error=EIO",
       1,
       "\nABORT: Cannot create new archive:  WORK.WEX: Input/output error"
       "\nThe previous archive is back as WORK.WEX, unchanged.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir d;
    d.write("WORK.WEX", original);
    d.write("a.dat", "the new file");
    cli::RunResult r = traced(c.inject, d);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(d.exists("WORK.BAK"));
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 2);
    cli::RunResult t = kobwex(d, {"T", "WORK"}, "q\n");
    EXPECT_EQ(count_of(t.out, " is okay\n"), c.status == 0 ? 3u : 2u) << t.out;
  }
}

// ------------------------------------------------------ a shared backup name

// WORK.WEX and WORK.DAT share WORK.BAK. While WORK.WEX is being updated an
// update of WORK.DAT stops at once, even told to delete any backup; the
// WORK.WEX update stopped afterwards leaves both archives as they were.
TEST(SharedBackup, ArchivesWithOneBackupNameExcludeEachOther) {
  cli::ScratchDir dir;
  const std::string wex = old_archive(3);
  const std::string dat = stored("D.TXT", "dat") + end_mark();
  dir.write("WORK.WEX", wex);
  dir.write("WORK.DAT", dat);
  dir.write("big.txt", cli::random_bytes(30000000, 3));
  dir.write("f.txt", "f");
  cli::Background first(dir, {"Z", "WORK", "BIG.TXT"});
  ASSERT_TRUE(first.wait_for(" analyzing, "));
  cli::RunResult second = kobwex(dir, {"Z", "WORK.DAT", "F.TXT"}, "y\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "\nABORT: WORK.DAT : Being changed by another run; nothing done\n");
  EXPECT_EQ(first.kill_and_finish(SIGTERM), 128 + SIGTERM) << "the update ended too soon";
  EXPECT_EQ(dir.read("WORK.WEX"), wex);
  EXPECT_EQ(dir.read("WORK.DAT"), dat);
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

// After a kill of a WORK.WEX update at any point, an update of WORK.DAT that
// answers Y to the backup question never costs WORK.WEX an entry: whatever
// WORK.BAK is then, WORK.WEX is complete beside it.
TEST(SharedBackup, AfterAKillTheOtherArchiveMayDeleteTheBackup) {
  const std::string wex = old_archive(3);
  const std::string dat = stored("D.TXT", "dat") + end_mark();
  const std::string big = cli::random_bytes(3000000, 4);
  cli::ScratchDir timing;
  timing.write("WORK.WEX", wex);
  timing.write("big.txt", big);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(kobwex(timing, {"Z", "WORK", "BIG.TXT"}).status, 0);
  const auto whole = std::chrono::steady_clock::now() - t0;
  for (int step = -1; step <= 10; ++step) {
    SCOPED_TRACE("kill at step " + std::to_string(step));
    cli::ScratchDir d;
    d.write("WORK.WEX", wex);
    d.write("WORK.DAT", dat);
    d.write("big.txt", big);
    d.write("f.txt", "f");
    if (step < 0) {
      // The instant between the backup's link and the new archive's rename.
      fs::create_hard_link(d.file("WORK.WEX"), d.file("WORK.BAK"));
    } else {
      cli::Background run(d, {"Z", "WORK", "BIG.TXT"});
      std::this_thread::sleep_for(whole * step / 9);
      run.kill_and_finish(SIGKILL);
    }
    const bool updated = d.read("WORK.WEX") != wex;
    cli::RunResult r = kobwex(d, {"Z", "WORK.DAT", "F.TXT"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(d.exists("WORK.BAK"));
    cli::RunResult t = kobwex(d, {"T", "WORK"}, "q\n");
    EXPECT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_EQ(count_of(t.out, " is okay\n"), updated ? 4u : 3u) << t.out;
    t = kobwex(d, {"T", "WORK.DAT"}, "q\n");
    EXPECT_EQ(count_of(t.out, " is okay\n"), 2u) << t.out;
    if (::testing::Test::HasFailure()) return;
  }
}

// ------------------------------------------------------------ lock files

// The user to run as beside root, or a reason to skip.
int other_user(std::string* why) {
  const int uid = cli::unprivileged_uid(KOBWEX_PATH, why);
  if (uid == -1) *why = "needs root to run a second user";
  return uid;
}

// Root's update holds the lock file it made (not writable by others): a
// second user's update of the same archive stops at once, and root's update
// completes.
TEST(TwoUsers, AWriterOfAnotherUserIsLockedOut) {
  std::string why;
  const int uid = other_user(&why);
  if (uid < 0) GTEST_SKIP() << why;
  cli::ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string wex = old_archive(2);
  dir.write("WORK.WEX", wex);
  ASSERT_EQ(::chmod(dir.file("WORK.WEX").c_str(), 0666), 0);
  dir.write("big.txt", cli::random_bytes(30000000, 6));
  dir.write("small.txt", "small");
  ASSERT_EQ(::chmod(dir.file("small.txt").c_str(), 0644), 0);
  const mode_t saved = ::umask(022);
  cli::Background root_run(dir, {"Z", "WORK", "BIG.TXT"});
  ::umask(saved);
  ASSERT_TRUE(root_run.wait_for(" analyzing, "));
  cli::RunResult other = kobwex(dir, {"Z", "WORK", "SMALL.TXT"}, "y\n", uid);
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, "\nABORT: WORK.WEX : Being changed by another run; nothing done\n");
  EXPECT_EQ(root_run.finish(), 0);
  cli::RunResult t = kobwex(dir, {"T", "WORK"}, "q\n");
  EXPECT_EQ(count_of(t.out, " is okay\n"), 3u) << t.out;
  EXPECT_FALSE(dir.exists(".WORK.BAK.lock"));
}

// A lock file that the run did not make, another user's or the user's own
// (empty), is locked and left where it was.
TEST(LockFile, OneTheRunDidNotMakeIsUsedAndLeft) {
  std::string why;
  const int uid = other_user(&why);
  const struct {
    const char* what;
    bool root_made;  // made by root, the run by the other user
  } cases[] = {{"the user's own file", false}, {"another user's file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_made && uid < 0) {
      std::printf("skipped \"%s\": %s\n", c.what, why.c_str());
      continue;
    }
    const int runner = c.root_made ? uid : -1;
    cli::ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    dir.write("WORK.WEX", old_archive(1));
    dir.write("f.txt", "f");
    ASSERT_EQ(::chmod(dir.file("WORK.WEX").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.file("f.txt").c_str(), 0644), 0);
    dir.write(".WORK.BAK.lock", "");
    ASSERT_EQ(::chmod(dir.file(".WORK.BAK.lock").c_str(), 0644), 0);
    cli::RunResult r = kobwex(dir, {"Z", "WORK", "F.TXT"}, "", runner);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(dir.exists(".WORK.BAK.lock"));
    cli::RunResult t = kobwex(dir, {"T", "WORK"}, "q\n");
    EXPECT_EQ(count_of(t.out, " is okay\n"), 2u) << t.out;
  }
}

// Where no lock file can be made, the run stops before it changes anything
// and names the lock file and the reason.
TEST(LockFile, NoneCanBeMadeStopsNamingIt) {
  std::string why;
  const int uid = other_user(&why);
  if (uid == -2) GTEST_SKIP() << why;
  cli::ScratchDir dir;
  const std::string wex = old_archive(1);
  dir.write("WORK.WEX", wex);
  dir.write("f.txt", "f");
  ASSERT_EQ(::chmod(dir.file("f.txt").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.file("WORK.WEX").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);  // root ignores this: it runs as uid
  cli::RunResult r = kobwex(dir, {"Z", "WORK", "F.TXT"}, "", uid);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "\nABORT: Cannot lock archive:  WORK.WEX (lock file .WORK.BAK.lock: Permission denied)\n");
  EXPECT_EQ(dir.read("WORK.WEX"), wex);
}

// ------------------------------------------------------------------ stamps

// An archive reached through a link into a folder whose name holds a '\\'
// is stamped with its newest entry's date and time like any other.
TEST(Stamp, ThroughALinkIntoAFolderWithABackslashInItsName) {
  cli::ScratchDir dir;
  fs::create_directory(dir.file("we\\ird"));
  dir.write("we\\ird/real.wex", old_archive(1));  // its entry: 15 June 2021, 13:45:30
  fs::create_symlink("we\\ird/real.wex", dir.file("WORK.WEX"));
  dir.write("f.txt", "f");
  struct tm older = {};
  older.tm_year = 2001 - 1900;
  older.tm_mon = 0;
  older.tm_mday = 2;
  older.tm_hour = 3;
  older.tm_isdst = -1;
  const struct timespec times[2] = {{std::mktime(&older), 0}, {std::mktime(&older), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("f.txt").c_str(), times, 0), 0);
  cli::RunResult r = kobwex(dir, {"Z", "WORK", "F.TXT"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  struct tm newest = {};
  newest.tm_year = 2021 - 1900;
  newest.tm_mon = 5;
  newest.tm_mday = 15;
  newest.tm_hour = 13;
  newest.tm_min = 45;
  newest.tm_sec = 30;
  newest.tm_isdst = -1;
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("we\\ird/real.wex").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mtime, std::mktime(&newest));
}

}  // namespace
