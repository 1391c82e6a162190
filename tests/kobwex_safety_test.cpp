// The archive's write side on a real machine: runs side by side (lock and
// private scratch file), files named like the old scratch file, updates
// stopped by a closed pipe and by signals, permissions and symbolic links,
// archive names with dotted folders, and the exit statuses.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using wexfix::end_mark;
using wexfix::stored;

// Text that crunches, large enough that an update takes a while.
std::string words(size_t size, unsigned seed) {
  static const char* w[] = {"archive ", "entry ", "header ", "crunch ", "the ", "of ", "lock "};
  std::string s;
  unsigned x = seed * 2654435761u + 7;
  while (s.size() < size) s += w[((x = x * 1103515245u + 12345u) >> 16) % 7];
  s.resize(size);
  return s;
}

size_t names_in(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input = "") {
  return cli::run(KOBWEX_PATH, args, input, dir.path());
}

// T on an archive: status 0, n entries okay and no error.
void expect_tests_clean(const cli::ScratchDir& dir, const std::string& archive, size_t n) {
  cli::RunResult t = kobwex(dir, {"T", archive}, "q\n");
  EXPECT_EQ(t.status, 0) << archive << t.out << t.err;
  size_t okay = 0;
  for (size_t at = 0; (at = t.out.find(" is okay\n", at)) != std::string::npos; ++at) ++okay;
  EXPECT_EQ(okay, n) << archive << t.out;
}

// The archiver started in dir with standard output on a pipe, the signals at
// their defaults; standard error goes to the file err. Standard input is
// empty, or with hold_input a pipe kept open that nothing is written to.
struct Running {
  pid_t pid = -1;
  int out = -1;
  int held_input = -1;
  std::string seen;

  Running(const cli::ScratchDir& dir, const std::vector<std::string>& args, const std::string& err,
          bool hold_input = false) {
    int p[2], q[2];
    if (::pipe(p) != 0 || ::pipe(q) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
      const int in = hold_input ? q[0] : ::open("/dev/null", O_RDONLY);
      ::close(q[1]);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(p[1], 1);
      ::dup2(e, 2);
      ::close(p[0]);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(KOBWEX_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KOBWEX_PATH, argv.data());
      ::_exit(127);
    }
    ::close(p[1]);
    ::close(q[0]);
    out = p[0];
    if (hold_input) {
      held_input = q[1];
    } else {
      ::close(q[1]);
    }
  }
  // Reads standard output until text has appeared; false at its end.
  bool wait_for(const std::string& text) {
    char buf[4096];
    while (seen.find(text) == std::string::npos) {
      ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // Reads standard output to its end; the exit status, or 128 + the signal
  // that ended it.
  int finish() {
    if (out >= 0) {
      wait_for(std::string(1, '\0'));  // never printed: reads to the end
      ::close(out);
    }
    out = -1;
    if (held_input >= 0) ::close(held_input);
    held_input = -1;
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  bool still_running() {
    int st = 0;
    return ::waitpid(pid, &st, WNOHANG) == 0;
  }
};

std::string read_file(const std::string& path) {
  std::ifstream i(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------- side by side

// Two runs at once in one folder of many files (each name looked up among
// them): to different archives both complete, to one archive the second
// either waits for nothing and stops with the lock message or comes after the
// first. Every entry reported added is there and tests clean.
TEST(SideBySide, TwoRunsNeverLoseAnEntryReportedAdded) {
  cli::ScratchDir dir;
  for (int i = 0; i < 3000; ++i) dir.write("pad" + std::to_string(i), "");
  dir.write("one.txt", words(3000000, 1));
  dir.write("two.txt", words(3000000, 2));
  for (bool same : {false, true}) {
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(std::string(same ? "same archive" : "two archives") + ", trial " + std::to_string(trial));
      fs::remove(dir.file("A.WEX"));
      fs::remove(dir.file("B.WEX"));
      dir.write("A.WEX", stored("OLD.TXT", "kept") + end_mark());
      if (!same) dir.write("B.WEX", stored("OLD.TXT", "kept") + end_mark());
      Running one(dir, {"Z", "A", "ONE.TXT"}, dir.path() + ".err1");
      Running two(dir, {"Z", same ? "A" : "B", "TWO.TXT"}, dir.path() + ".err2");
      const int s1 = one.finish(), s2 = two.finish();
      // A run either added its file or stopped at the lock, having done nothing.
      for (auto [status, run, err] : {std::tuple{s1, &one, ".err1"}, std::tuple{s2, &two, ".err2"}}) {
        EXPECT_EQ(status == 0, run->seen.find("crunching, done.\n") != std::string::npos) << run->seen;
        if (status != 0) {
          EXPECT_TRUE(same);
          EXPECT_EQ(status, 1);
          EXPECT_EQ(read_file(dir.path() + err), "\nABORT: A.WEX : Being changed by another run; nothing done\n");
        }
      }
      if (!same) {
        expect_tests_clean(dir, "A", 2);
        expect_tests_clean(dir, "B", 2);
      } else {
        EXPECT_TRUE(s1 == 0 || s2 == 0);
        expect_tests_clean(dir, "A", 1 + (s1 == 0) + (s2 == 0));
      }
      EXPECT_EQ(names_in(dir.path()), 3000u + 2 + (same ? 1 : 2));  // no backup, lock or scratch file
      fs::remove(dir.path() + ".err1");
      fs::remove(dir.path() + ".err2");
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A second writer while the first holds the lock: it ends at once, status 1,
// the archive untouched by it, and the first completes.
TEST(SideBySide, SecondWriterStopsAtOnce) {
  cli::ScratchDir dir;
  dir.write("big.txt", words(20000000, 3));
  dir.write("small.txt", "small");
  dir.write("WORK.WEX", stored("OLD.TXT", "kept") + end_mark());
  for (const std::vector<std::string>& second :
       {std::vector<std::string>{"Z", "WORK", "SMALL.TXT"}, {"D", "WORK", "OLD.TXT"}}) {
    SCOPED_TRACE(second[0]);
    Running first(dir, {"Z", "WORK", "BIG.TXT"}, dir.path() + ".err");
    ASSERT_TRUE(first.wait_for(" analyzing, "));
    cli::RunResult r = kobwex(dir, second);
    EXPECT_TRUE(first.still_running()) << "the update ended too soon to test the lock";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find(second[0] == "Z" ? "Adding" : "Deleting"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "\nABORT: WORK.WEX : Being changed by another run; nothing done\n");
    EXPECT_EQ(first.finish(), 0);
    expect_tests_clean(dir, "WORK", 2);
    fs::remove(dir.path() + ".err");
  }
}

// ------------------------------------------------- the old scratch file's name

TEST(ScratchFile, FilesNamedOrLinkedLikeItSurvive) {
  const std::string old = stored("OLD.TXT", "kept") + end_mark();
  {
    SCOPED_TRACE("archive named $WEXTEMP.CRN");
    cli::ScratchDir dir;
    dir.write("$WEXTEMP.CRN", old);
    dir.write("text.txt", words(5000, 4));
    cli::RunResult r = kobwex(dir, {"Z", "$WEXTEMP.CRN", "TEXT.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("crunching, done.\n"), std::string::npos) << r.out;
    expect_tests_clean(dir, "$WEXTEMP.CRN", 2);
  }
  {
    SCOPED_TRACE("archive hard-linked as $WEXTEMP.CRN");
    cli::ScratchDir dir;
    dir.write("WORK.WEX", old);
    fs::create_hard_link(dir.file("WORK.WEX"), dir.file("$WEXTEMP.CRN"));
    dir.write("text.txt", words(5000, 4));
    cli::RunResult r = kobwex(dir, {"Z", "WORK", "TEXT.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("$WEXTEMP.CRN"), old);  // the previous archive, still whole
    expect_tests_clean(dir, "WORK", 2);
    EXPECT_EQ(names_in(dir.path()), 3u);
  }
}

// ------------------------------------------------------------- stopped updates

// An update stopped midway by a closed pipe or a signal: the new archive is
// gone, the previous one, byte for byte, under its own name, and standard
// error says so. The run ends by the signal itself.
TEST(Stopped, UpdateLeavesThePreviousArchiveUnderItsName) {
  const std::string old = stored("A.TXT", "a") + stored("C.TXT", "c") + end_mark();
  const struct {
    const char* what;
    int sig;  // 0: standard output's reader is gone
    const char* archive;  // as given, and its file
    const char* file;
    const char* shown;    // as the message names it
  } cases[] = {
      {"closed pipe", 0, "WORK", "WORK.WEX", "WORK.WEX"},
      {"SIGINT", SIGINT, "WORK", "WORK.WEX", "WORK.WEX"},
      {"SIGTERM", SIGTERM, "WORK", "WORK.WEX", "WORK.WEX"},
      {"SIGHUP", SIGHUP, "WORK", "WORK.WEX", "WORK.WEX"},
      // The message never hands the terminal a control sequence.
      {"SIGTERM, control bytes in the name", SIGTERM, "W\x1B[8mK", "W\x1B[8MK.WEX", "W?[8MK.WEX"},
  };
  cli::ScratchDir dir;
  dir.write("b.txt", words(20000000, 5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write(c.file, old);
    const std::string err_file = dir.path() + ".err";
    Running run(dir, {"Z", c.archive, "B.TXT"}, err_file);
    if (c.sig == 0) {
      ::close(run.out);  // like `kobwex z work b.txt | head -c 0`
      run.out = -1;
    } else {
      ASSERT_TRUE(run.wait_for(" analyzing, "));
      ::kill(run.pid, c.sig);
    }
    EXPECT_EQ(run.finish(), 128 + (c.sig == 0 ? SIGPIPE : c.sig));
    EXPECT_EQ(read_file(err_file), std::string("\nABORT: Interrupted \n") + c.shown + " is unchanged.\n");
    EXPECT_EQ(dir.read(c.file), old);
    EXPECT_EQ(names_in(dir.path()), 2u);  // no backup, no new archive, no lock file
    fs::remove(err_file);
    fs::remove(dir.file(c.file));
  }
  // Stopped at the backup question, before anything changed.
  dir.write("WORK.WEX", old);
  dir.write("WORK.BAK", "older");
  {
    Running asked(dir, {"Z", "WORK", "B.TXT"}, dir.path() + ".err", true);
    ASSERT_TRUE(asked.wait_for("Delete it (y/n)? "));
    ::kill(asked.pid, SIGINT);
    EXPECT_EQ(asked.finish(), 128 + SIGINT);
    EXPECT_EQ(read_file(dir.path() + ".err"), "\nABORT: Interrupted \nWORK.WEX is unchanged.\n");
    EXPECT_EQ(dir.read("WORK.WEX"), old);
    EXPECT_EQ(dir.read("WORK.BAK"), "older");
    EXPECT_EQ(names_in(dir.path()), 3u);
    fs::remove(dir.file("WORK.BAK"));
  }
  // A new archive stopped midway is removed.
  fs::remove(dir.file("WORK.WEX"));
  Running run(dir, {"Z", "NEW", "B.TXT"}, dir.path() + ".err");
  ASSERT_TRUE(run.wait_for(" analyzing, "));
  ::kill(run.pid, SIGTERM);
  EXPECT_EQ(run.finish(), 128 + SIGTERM);
  EXPECT_EQ(read_file(dir.path() + ".err"),
            "\nABORT: Interrupted \nThe incomplete new archive NEW.WEX is removed.\n");
  EXPECT_EQ(names_in(dir.path()), 1u);
  fs::remove(dir.path() + ".err");
}

// What a SIGKILL can leave where the folder takes no hard links: the backup
// complete and no archive (the instant between two renames). The next update
// names the complete file and never offers to delete it; listing says so too.
// Beside any archive, a legal one without an end mark included, the backup
// question is asked as usual.
TEST(Stopped, StatesAfterAKillAreRecognised) {
  const std::string old = stored("A.TXT", "a") + stored("C.TXT", "c") + end_mark();
  const struct {
    const char* what;
    const char* archive;  // nullptr: missing
    size_t entries;       // after the update, when it is not refused
  } cases[] = {
      {"archive missing", nullptr, 0},
      {"archive complete", "", 3},  // filled in below
      {"archive without an end mark", "\x1A\x02" "B.TXT", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    dir.write("WORK.BAK", old);
    std::string archive;
    if (c.archive != nullptr) {
      archive = *c.archive != '\0' ? stored("B.TXT", "b") : old;
      dir.write("WORK.WEX", archive);
    }
    dir.write("f.txt", "new");
    cli::RunResult r = kobwex(dir, {"Z", "WORK", "F.TXT"}, "y\n");
    if (c.archive == nullptr) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "\nABORT: WORK.WEX : Missing (an update was cut off); the complete archive "
                       "is WORK.BAK\n");
      EXPECT_EQ(dir.read("WORK.BAK"), old);
      EXPECT_FALSE(dir.exists("WORK.WEX"));
      cli::RunResult l = kobwex(dir, {"L", "WORK"}, "q\n");
      EXPECT_EQ(l.status, 1);
      EXPECT_NE(l.out.find("WARNING: WORK.WEX: Missing (an update was cut off); the complete "
                           "archive is WORK.BAK\n"),
                std::string::npos) << l.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.rfind("WARNING: Backup copy WORK.BAK exists!  Delete it (y/n)? ", 0), 0u) << r.out;
      EXPECT_FALSE(dir.exists("WORK.BAK"));
      expect_tests_clean(dir, "WORK", c.entries);
    }
  }
}

// The same state when the archive is a link to another folder: the backup
// the update left lies beside the link's target, and every command looks
// there.
TEST(Stopped, StatesAfterAKillAreRecognisedThroughALink) {
  const std::string old = stored("A.TXT", "a") + stored("C.TXT", "c") + end_mark();
  const struct {
    std::vector<std::string> args;
    const char* input;
  } cases[] = {{{"L", "WORK"}, "q\n"}, {{"T", "WORK"}, "q\n"}, {{"Z", "WORK", "F.TXT"}, "y\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    cli::ScratchDir dir;
    fs::create_directory(dir.file("store"));
    dir.write("store/real.BAK", old);
    fs::create_symlink("store/real.wex", dir.file("WORK.WEX"));  // its target gone
    dir.write("f.txt", "new");
    cli::RunResult r = kobwex(dir, c.args, c.input);
    EXPECT_EQ(r.status, 1);
    const std::string complete = fs::canonical(dir.file("store")).string() + "/real.BAK";
    EXPECT_NE((r.out + r.err).find("Missing (an update was cut off); the complete archive is " +
                                   complete),
              std::string::npos) << r.out << r.err;
    EXPECT_EQ(dir.read("store/real.BAK"), old);
    EXPECT_FALSE(dir.exists("store/real.wex"));
  }
}

// A reader that meets the same files while another run holds the backup's
// lock sees an update under way, not one cut off: it says so, and the
// backup is not named as left behind.
TEST(Stopped, AnUpdateUnderWayIsNotCalledCutOff) {
  const std::string old = stored("A.TXT", "a") + end_mark();
  cli::ScratchDir dir;
  dir.write("WORK.BAK", old);  // the archive renamed, the new one not yet named
  const int lock = ::open(dir.file(".WORK.BAK.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // the writer
  cli::RunResult r = kobwex(dir, {"L", "WORK"}, "q\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("WARNING: WORK.WEX: Being changed by another run; the complete archive is "
                       "WORK.BAK until it ends\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cut off"), std::string::npos) << r.out;
  ::close(lock);  // the writer is gone: now it was cut off
  r = kobwex(dir, {"L", "WORK"}, "q\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("WARNING: WORK.WEX: Missing (an update was cut off); the complete "
                       "archive is WORK.BAK\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(dir.read("WORK.BAK"), old);
}

// ------------------------------------------------------ permissions and links

TEST(Rewrite, KeepsModeOwnerAndGroup) {
  for (mode_t mode : {0600, 0640, 0444, 0755}) {
    SCOPED_TRACE(mode);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", stored("A.TXT", "a") + end_mark());
    ASSERT_EQ(::chmod(dir.file("WORK.WEX").c_str(), mode), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(dir.file("WORK.WEX").c_str(), 65534, 65534), 0);
    }
    dir.write("b.txt", "b");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"Z", "WORK", "B.TXT"}, {"D", "WORK", "A.TXT"}}) {
      cli::RunResult r = kobwex(dir, args, "q\n");
      ASSERT_EQ(r.status, 0) << r.err;
      struct stat st;
      ASSERT_EQ(::stat(dir.file("WORK.WEX").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << args[0];
      if (root) {
        EXPECT_EQ(st.st_uid, 65534u) << args[0];
        EXPECT_EQ(st.st_gid, 65534u) << args[0];
      }
    }
  }
}

// An archive reached through a symbolic link is rewritten at the link's
// target, the backup beside the target; the link stays a link.
TEST(Rewrite, SymlinkedArchiveIsUpdatedAtItsTarget) {
  cli::ScratchDir dir;
  fs::create_directory(dir.file("store"));
  dir.write("store/real.wex", stored("A.TXT", "a") + end_mark());
  fs::create_symlink("store/real.wex", dir.file("WORK.WEX"));
  dir.write("b.txt", "b");
  cli::RunResult r = kobwex(dir, {"Z", "WORK", "B.TXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::read_symlink(dir.file("WORK.WEX")), "store/real.wex");
  expect_tests_clean(dir, "store/real.wex", 2);
  EXPECT_EQ(names_in(dir.file("store")), 1u);
  EXPECT_EQ(names_in(dir.path()), 3u);
  // A backup left beside the target is the one the question names.
  dir.write("store/real.BAK", "older");
  r = kobwex(dir, {"Z", "WORK", "B.TXT"}, "n\n");
  EXPECT_EQ(r.out, "WARNING: Backup copy " + fs::canonical(dir.file("store")).string() +
                       "/real.BAK exists!  Delete it (y/n)? ");
  EXPECT_EQ(r.status, 1);
}

// ------------------------------------------------------------------ the names

// Only the last component's '.' counts; the backup lies beside the archive.
TEST(Names, DottedFoldersAndParentFolders) {
  cli::ScratchDir dir;
  fs::create_directories(dir.file("v1.2"));
  fs::create_directories(dir.file("a/b"));
  dir.write("a/b/f.txt", "f");
  dir.write("a/b/V1.BAK", "unrelated");
  dir.write("TEST.WEX", stored("T.TXT", "t") + end_mark());
  // Run from a/b, naming archives above it.
  cli::RunResult r = cli::run(KOBWEX_PATH, {"z", "../../v1.2/notes", "f.txt"}, "", dir.file("a/b"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_TRUE(dir.exists("v1.2/NOTES.WEX"));
  EXPECT_EQ(dir.read("a/b/V1.BAK"), "unrelated");
  r = cli::run(KOBWEX_PATH, {"l", "../../test"}, "q\n", dir.file("a/b"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("T.TXT"), std::string::npos) << r.out;
  r = cli::run(KOBWEX_PATH, {"z", "../../TEST.WEX", "f.txt"}, "", dir.file("a/b"));
  EXPECT_EQ(r.status, 0) << r.err;
  expect_tests_clean(dir, "TEST", 2);
  EXPECT_EQ(names_in(dir.file("a/b")), 2u);  // no ".BAK" here
  EXPECT_FALSE(dir.exists("TEST.BAK"));
}

// ------------------------------------------------------------- exit statuses

TEST(ExitStatus, OneWhenACommandReportedAFailure) {
  const std::string good = stored("A.TXT", "a") + end_mark();
  const std::string bad_crc = wexfix::coded(2, "A.TXT", "a", "b") + end_mark();
  const struct {
    const char* what;
    std::string archive;  // "" : none
    std::vector<std::string> args;
    const char* input;
    int status;
  } cases[] = {
      {"list", good, {"L", "WORK"}, "q\n", 0},
      {"test, clean", good, {"T", "WORK"}, "q\n", 0},
      {"test, errors", bad_crc, {"T", "WORK"}, "q\n", 1},
      {"test, errors, then a good command", bad_crc, {"T", "WORK"}, "l\nq\n", 1},
      {"extract, no match", good, {"X", "WORK", "Z.TXT"}, "q\n", 1},
      {"delete, no match", good, {"D", "WORK", "Z.TXT"}, "q\n", 1},
      {"delete", good, {"D", "WORK", "A.TXT"}, "q\n", 0},
      {"add", good, {"Z", "WORK", "F.TXT"}, "", 0},
      {"add, missing file", good, {"Z", "WORK", "NOPE.TXT"}, "", 1},
      {"add, one of two missing", good, {"Z", "WORK", "F.TXT", "NOPE.TXT"}, "", 1},
      {"add, name too long", good, {"Z", "WORK", "ABCDEFGHIJ.TXT"}, "", 1},
      {"archive name too long", good, {"L", std::string(120, 'W')}, "WORK\nq\n", 1},
      {"archive missing", "", {"L", "WORK"}, "", 1},
      {"backup question answered N", good, {"Z", "WORK", "F.TXT"}, "n\n", 1},
      {"quit at once", good, {"Q", "WORK"}, "", 0},
      {"end of input at the prompt", good, {}, "WORK\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    if (!c.archive.empty()) dir.write("WORK.WEX", c.archive);
    if (std::string(c.what) == "backup question answered N") dir.write("WORK.BAK", "older");
    dir.write("f.txt", "f");
    dir.write("abcdefghij.txt", "long");
    EXPECT_EQ(kobwex(dir, c.args, c.input).status, c.status);
  }
}

// Standard output on a full disk: what was to be shown is lost, so the run
// fails, with the message on standard error; the archive is left as it was.
TEST(ExitStatus, OneWhenStandardOutputCannotBeWritten) {
  const std::string good = stored("A.TXT", "a") + end_mark();
  const std::string lost = "\nABORT: Standard output:  Write fail (disk full?): No space left on device\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"list", {"L", "WORK"}, lost},
      {"test, clean", {"T", "WORK"}, lost},
      {"extract, the line of the file lost", {"X", "WORK", "A.TXT"}, lost},
      {"usage", {"--help"}, "kobwex: cannot write to standard output\n"},
      {"version", {"--version"}, "kobwex: cannot write to standard output\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", good);
    const std::string err_file = dir.path() + ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int full = ::open("/dev/full", O_WRONLY);
      const int in = ::open("/dev/null", O_RDONLY);
      const int e = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (full < 0 || in < 0 || e < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(full, 1);
      ::dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(KOBWEX_PATH)};
      for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KOBWEX_PATH, argv.data());
      ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(read_file(err_file), c.err);
    EXPECT_EQ(dir.read("WORK.WEX"), good);
    fs::remove(err_file);
  }
}

// With standard output closed, the archive or the lock opened next would take
// descriptor 1 and receive the messages: the program opens /dev/null there first.
TEST(ExitStatus, ClosedStandardOutputTakesNoFileOfTheRun) {
  cli::ScratchDir dir;
  dir.write("A.TXT", "to add");
  cli::RunResult r = cli::run("/bin/sh", {"-c", "exec \"$0\" Z WORK A.TXT >&-", KOBWEX_PATH}, "",
                              dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "WORK.WEX"}));
  cli::RunResult t = cli::run(KOBWEX_PATH, {"T", "WORK"}, "", dir.path());
  EXPECT_EQ(t.status, 0);
  EXPECT_NE(t.out.find("File A.TXT is okay\n0 error(s) detected"), std::string::npos) << t.out;
}

}  // namespace
