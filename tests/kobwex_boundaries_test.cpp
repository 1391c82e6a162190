// End-to-end tests at the edges that ordinary runs never reach: the size
// limit to the byte, owners other than the runner's, summer time, folder
// changes within one second, and an empty TMPDIR. Each runs the built program.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

const std::string KOBWEX = KOBWEX_PATH;
constexpr int64_t LARGEST = 2147483647;  // the largest archive
constexpr int64_t HEADER = 29;           // a full entry header
constexpr int64_t END_MARK = 2;

// The archiver running with its standard input and output on pipes, some
// variables added to its environment, so that a test can wait for a text,
// act on the files meanwhile and then answer.
class Session {
 public:
  Session(const std::vector<std::string>& args, const std::string& cwd,
          const std::vector<std::pair<std::string, std::string>>& env = {}, int uid = -1) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
                       ::setuid(static_cast<uid_t>(uid)) != 0)) {
        ::_exit(125);
      }
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(KOBWEX.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KOBWEX.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Session() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      finish();
    }
    if (from_ >= 0) ::close(from_);
  }

  // Reads the output until it holds text (true), or the program has ended or
  // a minute has passed without it (false).
  bool wait_for(const std::string& text) { return wait_for_any({text}) == 0; }
  // The same for the first of several texts to show: its index, or -1.
  int wait_for_any(const std::vector<std::string>& texts) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (size_t i = 0; i < texts.size(); ++i) {
        if (out_.find(texts[i]) != std::string::npos) return static_cast<int>(i);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      struct pollfd p = {from_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
      if (!read_more()) return -1;
    }
  }
  void send(const std::string& text) {
    if (to_ >= 0) {
      [[maybe_unused]] ssize_t w = ::write(to_, text.data(), text.size());
    }
  }
  void stop(int sig) { ::kill(pid_, sig); }
  // Closes standard input, reads the rest of the output; returns the status.
  int finish() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
    while (read_more()) {
    }
    if (status_ < 0) {
      int st = 0;
      ::waitpid(pid_, &st, 0);
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return status_;
  }
  const std::string& output() const { return out_; }

 private:
  bool read_more() {
    char buf[4096];
    const ssize_t k = ::read(from_, buf, sizeof buf);
    if (k <= 0) return false;
    out_.append(buf, static_cast<size_t>(k));
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int status_ = -1;
  std::string out_;
};

// A file of size bytes that holds prefix at its start, the rest a hole.
::testing::AssertionResult write_sparse(const std::string& path, const std::string& prefix, int64_t size,
                                        const std::string& tail = "") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return ::testing::AssertionFailure() << "cannot create " << path;
  bool ok = ::write(fd, prefix.data(), prefix.size()) == static_cast<ssize_t>(prefix.size()) &&
            ::ftruncate(fd, static_cast<off_t>(size - static_cast<int64_t>(tail.size()))) == 0 &&
            ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - static_cast<int64_t>(tail.size()))) ==
                static_cast<ssize_t>(tail.size());
  ::close(fd);
  if (!ok) return ::testing::AssertionFailure() << "cannot make a sparse file of " << size << " bytes";
  return ::testing::AssertionSuccess();
}

// ---- The size limit, to the byte ----------------------------------------

// The archive a U would write: the old entries with their headers, the new
// file with its header at its largest (stored), the end mark. At exactly the
// largest size the file is taken; one byte more and it is refused before
// anything is changed.
struct LimitCase {
  const char* name;
  bool old_archive;  // an old archive with two entries, the first a hole of the needed size
  int64_t over;      // bytes past the largest archive: 0 taken, 1 refused
};

class SizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SizeLimit, CountsEveryHeaderAndTheEndMarkExactly) {
  const LimitCase& c = GetParam();
  cli::ScratchDir dir;
  const std::string small = "a few bytes\n";
  const std::string notes(100, 'n');
  if (c.old_archive) {
    // HOLE.DAT (stored, its data a hole) and SMALL.TXT, then the end mark; the
    // new AAAA.TXT sorts before both, so it is added first.
    dir.write("AAAA.TXT", notes);
    const int64_t rest = HEADER + static_cast<int64_t>(small.size()) + END_MARK;
    const int64_t hole = LARGEST + c.over - (HEADER + static_cast<int64_t>(notes.size())) - rest - HEADER;
    wexfix::Entry big;
    big.name = "HOLE.DAT";
    big.stored_size = hole;
    big.file_length = hole;
    const std::string tail = wexfix::stored("SMALL.TXT", small) + wexfix::end_mark();
    ASSERT_TRUE(write_sparse(dir.file("WORK.WEX"), wexfix::header(big), HEADER + hole + static_cast<int64_t>(tail.size()),
                             tail));
  } else {
    ASSERT_TRUE(write_sparse(dir.file("AAAA.TXT"), "", LARGEST + c.over - HEADER - END_MARK));
  }
  struct stat before {};
  const bool had_archive = ::stat(dir.file("WORK.WEX").c_str(), &before) == 0;

  Session run({"U", "WORK.WEX", "AAAA.TXT"}, dir.path());
  const bool taken = run.wait_for_any({"Adding new file: AAAA.TXT", "file not added"}) == 0;
  if (taken) run.stop(SIGTERM);  // seen: the rest (gigabytes) is not the point
  run.finish();
  const std::string& out = run.output();
  if (c.over == 0) {
    EXPECT_TRUE(taken) << out;
    EXPECT_EQ(out.find("Archive would pass"), std::string::npos) << out;
  } else {
    EXPECT_FALSE(taken) << out;
    EXPECT_NE(out.find("Archive would pass 2,147,483,647 bytes, file not added: AAAA.TXT"), std::string::npos)
        << out;
  }
  // Either way the old archive is as it was (stopped or untouched).
  struct stat after {};
  EXPECT_EQ(::stat(dir.file("WORK.WEX").c_str(), &after) == 0, had_archive);
  if (had_archive) {
    EXPECT_EQ(after.st_size, before.st_size);
  }
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SizeLimit,
                         ::testing::Values(LimitCase{"NewFileAloneExactlyAtTheLimit", false, 0},
                                           LimitCase{"NewFileAloneOneByteOver", false, 1},
                                           LimitCase{"OldEntriesExactlyAtTheLimit", true, 0},
                                           LimitCase{"OldEntriesOneByteOver", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Owner and group on a rewrite ---------------------------------------

// The rewritten archive keeps the old one's owner and group, each in its own
// place: ids chosen apart, so that a swap shows.
TEST(Ownership, OwnerAndGroupKeptApartOnEveryRewrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner";
  constexpr uid_t OWNER = 4321;
  constexpr gid_t GROUP = 8765;
  const std::vector<std::vector<std::string>> rewrites = {
      {"U", "WORK.WEX", "NOTES.TXT"}, {"D", "WORK.WEX", "DEMO.TXT"}, {"Z", "WORK.WEX", "NOTES.TXT"}};
  for (const auto& args : rewrites) {
    cli::ScratchDir dir;
    dir.write("NOTES.TXT", "meeting notes\n");
    dir.write("WORK.WEX", wexfix::stored("DEMO.TXT", "a demo\n") + wexfix::stored("KEEP.TXT", "kept\n") +
                              wexfix::end_mark());
    ASSERT_EQ(::chown(dir.file("WORK.WEX").c_str(), OWNER, GROUP), 0);
    const cli::RunResult r = cli::run(KOBWEX, args, "", dir.path());
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("WORK.WEX").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OWNER) << args[0];
    EXPECT_EQ(st.st_gid, GROUP) << args[0];
  }
}

// ---- Summer time ---------------------------------------------------------

// A zone with summer time, written out so that no time-zone files are needed:
// UTC+1, and UTC+2 from the last Sunday of March to the last of October.
const char ZONE[] = "CET-1CEST,M3.5.0,M10.5.0/3";

struct ZoneCase {
  const char* name;
  int64_t utc;    // the file's modification time, seconds since 1970 UTC
  uint16_t date;  // the DOS words of its local time in ZONE
  uint16_t time;
};

class SummerTime : public ::testing::TestWithParam<ZoneCase> {};

// The entry's words are the local time of the file, and the archive (stamped
// with its newest entry) and the extracted file get back the same instant.
TEST_P(SummerTime, EntryWordsAndStampsAreTheLocalTimeOfTheFile) {
  const ZoneCase& c = GetParam();
  cli::ScratchDir dir;
  dir.write("NOTES.TXT", "meeting notes\n");
  struct timespec times[2] = {{c.utc, 0}, {c.utc, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("NOTES.TXT").c_str(), times, 0), 0);

  Session add({"U", "WORK.WEX", "NOTES.TXT"}, dir.path(), {{"TZ", ZONE}});
  ASSERT_EQ(add.finish(), 0) << add.output();
  const std::string archive = dir.read("WORK.WEX");
  ASSERT_GE(archive.size(), 23u);
  const auto word = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(archive[at]) |
                                 (static_cast<unsigned char>(archive[at + 1]) << 8));
  };
  EXPECT_EQ(word(19), c.date) << "date word";
  EXPECT_EQ(word(21), c.time) << "time word";
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("WORK.WEX").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, c.utc) << "the archive's stamp";

  ASSERT_EQ(::mkdir(dir.file("OUT").c_str(), 0755), 0);
  Session take({"X", "../WORK.WEX", "NOTES.TXT"}, dir.file("OUT"), {{"TZ", ZONE}});
  ASSERT_EQ(take.finish(), 0) << take.output();
  ASSERT_EQ(::stat(dir.file("OUT/NOTES.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, c.utc) << "the extracted file's stamp";
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, SummerTime,
    ::testing::Values(
        // 15 July 2024 10:00:00 UTC is 12:00:00 summer time.
        ZoneCase{"July", 1721037600, ((2024 - 1980) << 9) | (7 << 5) | 15, 12 << 11},
        // 15 January 2024 10:00:00 UTC is 11:00:00 winter time.
        ZoneCase{"January", 1705312800, ((2024 - 1980) << 9) | (1 << 5) | 15, 11 << 11}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Folder changes within one second ------------------------------------

// The case-insensitive lookup reads a folder once and reads it again when its
// modification time moves. A name made by another process within the same
// second, the folder's time moved by a nanosecond only, is seen: the entry
// B.TXT goes over the b.txt found (after the question), not beside it.
TEST(FolderIndex, ChangeWithinOneSecondIsSeen) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", wexfix::stored("A.TXT", "first\n") + wexfix::stored("B.TXT", "second\n") +
                            wexfix::end_mark());
  ASSERT_EQ(::mkdir(dir.file("OUT").c_str(), 0755), 0);
  dir.write("OUT/A.TXT", "mine\n");
  // A.TXT looked up (the folder read) and left alone: this run changes nothing.
  Session run({"X", "../WORK.WEX", "A.TXT"}, dir.file("OUT"));
  ASSERT_TRUE(run.wait_for("Overwrite it")) << run.output();
  run.send("N\n");
  ASSERT_TRUE(run.wait_for("Enter command")) << run.output();
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("OUT").c_str(), &st), 0);
  const struct timespec read_at = st.st_mtim;
  dir.write("OUT/b.txt", "old\n");
  struct timespec moved = read_at;
  moved.tv_nsec += moved.tv_nsec < 999999999 ? 1 : -1;
  const struct timespec times[2] = {{0, UTIME_OMIT}, moved};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("OUT").c_str(), times, 0), 0);

  run.send("X\nB.TXT\n\nY\nQ\n");  // X, its name, not another folder, overwrite: yes
  run.finish();
  EXPECT_NE(run.output().find("B.TXT already exists"), std::string::npos) << run.output();
  EXPECT_EQ(dir.read("OUT/b.txt"), "second\n");
  EXPECT_FALSE(dir.exists("OUT/B.TXT"));
  EXPECT_EQ(dir.read("OUT/A.TXT"), "mine\n");
}

// ---- An empty TMPDIR -----------------------------------------------------

// A variable of this process's environment set for one scope (the programs
// run start with it), then put back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The archive "-" is made in a scratch file in the temporary folder and copied
// to standard output once complete. An empty TMPDIR names no folder and is
// passed over for /tmp; taken as a folder, it would put the scratch file in
// the root, where a user cannot write.
TEST(TempFolder, EmptyTmpdirIsPassedOver) {
  std::string why;
  const int uid = cli::unprivileged_uid(KOBWEX, &why);
  if (uid == -2) GTEST_SKIP() << why;
  if (uid == -1 && ::access("/", W_OK) == 0) GTEST_SKIP() << "this user may write in the root";
  if (::access("/tmp", W_OK) != 0) GTEST_SKIP() << "/tmp takes no files here";
  cli::ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::string notes;
  for (int i = 0; i < 200; ++i) notes += "notes of the meeting, line " + std::to_string(i) + "\n";
  dir.write("NOTES.TXT", notes);

  cli::RunResult made;
  {
    ScopedVariable empty("TMPDIR", "");
    made = cli::run(KOBWEX, {"z", "-", "NOTES.TXT"}, "", dir.path(), uid);
  }
  ASSERT_EQ(made.status, 0) << made.err;
  dir.write("BACKUP.WEX", made.out);
  const cli::RunResult t = cli::run(KOBWEX, {"t", "BACKUP.WEX"}, "", dir.path());
  EXPECT_EQ(t.status, 0) << t.out << t.err;
  EXPECT_NE(t.out.find("File NOTES.TXT is okay"), std::string::npos) << t.out;
}

}  // namespace
