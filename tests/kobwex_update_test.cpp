// U and Z as a program: where new entries go, updates of an existing name,
// new archives, refused files, dates, and the archive left whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

using wexfix::end_mark;
using wexfix::Entry;
using wexfix::stored;

const std::string START_LINE = "WEX> Processing archive: WORK.WEX\n";
const std::string PROMPT = "\nWEX[WORK.WEX]> Enter command (? for options): ";

// Local time of the DOS words (as the archiver reads them back).
std::time_t local_time_of(uint16_t date, uint16_t time) {
  struct tm t = {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 0x0F) - 1;
  t.tm_mday = date & 0x1F;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 0x3F;
  t.tm_sec = (time & 0x1F) * 2;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

void set_mtime(const cli::ScratchDir& dir, const std::string& name, uint16_t date, uint16_t time) {
  struct timespec ts[2] = {{local_time_of(date, time), 0}, {local_time_of(date, time), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), ts, 0), 0);
}

std::time_t mtime(const cli::ScratchDir& dir, const std::string& name) {
  struct stat st;
  return ::stat(dir.file(name).c_str(), &st) == 0 ? st.st_mtime : -1;
}

// A file on disk with its stamp, and the stored entry U makes of it.
std::string add_source(const cli::ScratchDir& dir, const std::string& host, const std::string& entry_name,
                       const std::string& content, uint16_t date = wexfix::DATE,
                       uint16_t time = wexfix::TIME) {
  std::filesystem::create_directories(std::filesystem::path(dir.file(host)).parent_path());
  dir.write(host, content);
  set_mtime(dir, host, date, time);
  Entry e;
  e.name = entry_name;
  e.data = content;
  e.crc = wexfix::crc16(content);
  e.date = date;
  e.time = time;
  return wexfix::entry(e);
}

// What one U printed between the start-up line and the next prompt.
std::string command_output(const std::string& out) {
  size_t from = out.find(START_LINE);
  if (from == std::string::npos) return "<no start-up line> " + out;
  from += START_LINE.size();
  return out.substr(from, out.find(PROMPT, from) - from);
}

const std::string STORED = "  analyzing, storing, done.\n";

TEST(KobwexUpdate, NewEntryGoesBeforeTheFirstNameNotSmaller) {
  const std::string a = stored("A.TXT", "first"), c = stored("C.TXT", "third");
  const std::string z = stored("Z.TXT", "last");
  const struct {
    const char* what;
    std::string before;
    std::string file;
    std::vector<std::string> after;  // the old entries around the new one, "" marks it
  } cases[] = {
      {"between", a + c, "B.TXT", {a, "", c}},
      {"last", a + c, "Z.TXT", {a, c, ""}},
      {"first", c + z, "B.TXT", {"", c, z}},
      {"before the first greater, unsorted", c + a, "B.TXT", {"", c, a}},
      {"'.' sorts before '1'", stored("A1.TXT", "x"), "A.TXT", {"", stored("A1.TXT", "x")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", c.before + end_mark());
    std::string added = add_source(dir, c.file, c.file, "hello");
    cli::RunResult r = cli::run(KOBWEX_PATH, {"U", "WORK", c.file}, "", dir.path());
    EXPECT_EQ(command_output(r.out), "Adding new file: " + c.file + " " + STORED);
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (const std::string& e : c.after) expected += e.empty() ? added : e;
    EXPECT_EQ(dir.read("WORK.WEX"), expected + end_mark());
    EXPECT_FALSE(dir.exists("WORK.BAK"));
  }
}

TEST(KobwexUpdate, ExistingNameIsReplacedInPlace) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", stored("A.TXT", "old contents") + stored("B.TXT", "b") + stored("C.TXT", "c") +
                            end_mark());
  std::string added = add_source(dir, "a.txt", "A.TXT", "hello");
  cli::RunResult r = cli::run(KOBWEX_PATH, {"u", "work", "a.txt"}, "q\n", dir.path());
  EXPECT_EQ(command_output(r.out), "Updating existing file: A.TXT " + STORED);
  EXPECT_EQ(dir.read("WORK.WEX"), added + stored("B.TXT", "b") + stored("C.TXT", "c") + end_mark());
}

TEST(KobwexUpdate, NewArchive) {
  cli::ScratchDir dir;
  std::string added = add_source(dir, "f.txt", "F.TXT", "hello");
  cli::RunResult r = cli::run(KOBWEX_PATH, {"U", "WORK", "F.TXT"}, "", dir.path());
  EXPECT_EQ(command_output(r.out), "Creating new archive: WORK.WEX\nAdding new file: F.TXT " + STORED);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("WORK.WEX"), added + end_mark());
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

TEST(KobwexUpdate, QuietCommandPrintsOnlyTheUpdate) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", stored("A.TXT", "a") + end_mark());
  std::string added = add_source(dir, "file.c", "FILE.C", std::string(300, 'A'));
  cli::RunResult r = cli::run(KOBWEX_PATH, {"z", "work", "file.c"}, "", dir.path());
  EXPECT_EQ(r.out, "Adding new file: FILE.C   analyzing, packing, done.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  Entry packed;
  packed.stowage = 3;
  packed.name = "FILE.C";
  packed.data = wexfix::hex("41 90 FF 41 90 2D");
  packed.file_length = 300;
  packed.crc = wexfix::crc16(std::string(300, 'A'));
  EXPECT_EQ(dir.read("WORK.WEX"), stored("A.TXT", "a") + wexfix::entry(packed) + end_mark());
}

TEST(KobwexUpdate, ZTypedAtThePromptEndsTheProgram) {
  cli::ScratchDir dir;
  add_source(dir, "f.txt", "F.TXT", "hello");
  cli::RunResult r = cli::run(KOBWEX_PATH, {}, "WORK\nz\nf.txt\nl\n", dir.path());
  EXPECT_EQ(r.out.substr(r.out.find(PROMPT)),
            PROMPT + "Enter filename: Creating new archive: WORK.WEX\nAdding new file: F.TXT " + STORED);
  EXPECT_EQ(r.status, 0);
}

// Files that are not added: reported, status 1, and the archive not even
// rewritten (its code-1 entry would come back as code 2); a FIFO is refused
// without waiting for a writer.
TEST(KobwexUpdate, RefusedFilesLeaveTheArchiveUntouched) {
  const std::string before = stored("A.TXT", "a", 1) + stored("C.TXT", "c") + end_mark();
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"NOPE.TXT", "Cannot read file: NOPE.TXT\n"},
      {"PIPE", "Not a regular file: PIPE\n"},
      {"*.TXT", "Cannot read file: *.TXT\n"},
      {"ABCDEFGHI.TXT", "Name too long for an archive entry (at most 12 characters): ABCDEFGHI.TXT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", before);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    dir.write("abcdefghi.txt", "long name");
    cli::RunResult r = cli::run(KOBWEX_PATH, {"U", "WORK", c.file}, "", dir.path());
    EXPECT_EQ(command_output(r.out), c.message);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("WORK.WEX"), before);
    EXPECT_FALSE(dir.exists("WORK.BAK"));
    // Nothing is left but what the test made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()), 3);
  }
  // Into an archive that does not exist: none is made.
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBWEX_PATH, {"Z", "NEW", "NOPE.TXT"}, "", dir.path());
  EXPECT_EQ(r.out, "Cannot read file: NOPE.TXT\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dir.exists("NEW.WEX"));
}

TEST(KobwexUpdate, DirectoryPartStaysInTheName) {
  cli::ScratchDir dir;
  std::string added = add_source(dir, "sub/a.txt", "SUB\\A.TXT", "hello");
  for (const char* given : {"sub\\a.txt", "sub/a.txt"}) {
    SCOPED_TRACE(given);
    cli::RunResult r = cli::run(KOBWEX_PATH, {"Z", "WORK", given}, "", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("WORK.WEX"), added + end_mark());
  }
}

TEST(KobwexUpdate, EntriesAndArchiveCarryTheFilesDates) {
  cli::ScratchDir dir;
  const uint16_t older = (30 << 9) | (1 << 5) | 2, newer = (40 << 9) | (11 << 5) | 30;
  const uint16_t t1 = (8 << 11) | (15 << 5) | 10, t2 = (23 << 11) | (0 << 5) | 1;
  std::string b = add_source(dir, "b.txt", "B.TXT", "bee", newer, t2);
  std::string a = add_source(dir, "a.txt", "A.TXT", "hello", older, t1);
  ASSERT_EQ(cli::run(KOBWEX_PATH, {"z", "work", "b.txt"}, "", dir.path()).status, 0);
  ASSERT_EQ(cli::run(KOBWEX_PATH, {"z", "work", "a.txt"}, "", dir.path()).status, 0);
  EXPECT_EQ(dir.read("WORK.WEX"), a + b + end_mark());
  EXPECT_EQ(mtime(dir, "WORK.WEX"), local_time_of(newer, t2));
  // Without entries the archive is stamped 1 January 1980, 00:00:00 (D of
  // nothing on a new archive writes one).
  ASSERT_EQ(cli::run(KOBWEX_PATH, {"d", "empty", "none"}, "", dir.path()).status, 1);
  EXPECT_EQ(dir.read("EMPTY.WEX"), end_mark());
  EXPECT_EQ(mtime(dir, "EMPTY.WEX"), local_time_of(0x0021, 0));
}

TEST(KobwexUpdate, ArchiveKeepsTheSpellingOfItsName) {
  cli::ScratchDir dir;
  dir.write("work.wex", end_mark());
  add_source(dir, "f.txt", "F.TXT", "hello");
  ASSERT_EQ(cli::run(KOBWEX_PATH, {"Z", "WORK", "F.TXT"}, "", dir.path()).status, 0);
  EXPECT_TRUE(dir.exists("work.wex"));
  EXPECT_FALSE(dir.exists("WORK.WEX"));
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

// The archive given as the file to add: read while it is written, it would
// grow on until the size limit. It is refused, under any spelling, and the
// archive is rewritten with its entries (large enough to be written out while
// the file is looked at).
TEST(KobwexUpdate, ArchiveIsNotAddedToItself) {
  const std::string before = stored("A.TXT", std::string(200000, 'a')) + stored("B.TXT", "b") + end_mark();
  for (const char* given : {"WORK.WEX", "work.wex", "./WORK.WEX"}) {
    SCOPED_TRACE(given);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", before);
    cli::RunResult r = cli::run(KOBWEX_PATH, {"Z", "WORK", given}, "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Cannot add the archive to itself: WORK.WEX\n");  // "./" made plain
    EXPECT_EQ(dir.read("WORK.WEX"), before);
    EXPECT_FALSE(dir.exists("WORK.BAK"));
  }
}

// An archive whose extension is .BAK is its own backup: the backup question
// would offer the archive itself for deletion, so the update is refused.
TEST(KobwexUpdate, ArchiveNamedLikeItsBackupIsRefused) {
  const std::string archive = stored("A.TXT", "kept") + end_mark();
  const struct {
    const char* on_disk;
    std::vector<std::string> args;
    const char* input;
    const char* err;
  } cases[] = {
      {"KEEP.BAK", {"z", "keep.bak", "f.txt"}, "y\n", "\nABORT: KEEP.BAK : Archive and its backup have the same name\n"},
      {"keep.bak", {"d", "keep.bak", "a.txt"}, "y\nq\n", "\nABORT: KEEP.BAK : Archive and its backup have the same name\n"},
      {"keep.bak", {"U"}, "keep.bak\nf.txt\ny\nq\n", "\nABORT: keep.bak : Archive and its backup have the same name\n"},
      {nullptr, {"z", "new.bak", "f.txt"}, "", "\nABORT: NEW.BAK : Archive and its backup have the same name\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    cli::ScratchDir dir;
    if (c.on_disk != nullptr) dir.write(c.on_disk, archive);
    add_source(dir, "f.txt", "F.TXT", "hello");
    cli::RunResult r = cli::run(KOBWEX_PATH, c.args, c.input, dir.path());
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Delete it"), std::string::npos);
    if (c.on_disk != nullptr) {
      EXPECT_EQ(dir.read(c.on_disk), archive);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              c.on_disk != nullptr ? 2 : 1);
  }
}

// Sizes beyond the format's signed 32 bits: refused before anything is read.
TEST(KobwexUpdate, SizesBeyondThirtyTwoBitsAreRefused) {
  const struct {
    int64_t size;
    const char* message;
  } cases[] = {
      {2147483648LL, "File too large for an archive (over 2,147,483,647 bytes): BIG\n"},
      {2147483647LL - 20, "Archive would pass 2,147,483,647 bytes, file not added: BIG\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    cli::ScratchDir dir;
    const std::string before = stored("A.TXT", "a") + stored("C.TXT", "c") + end_mark();
    dir.write("WORK.WEX", before);
    dir.write("big", "");
    std::filesystem::resize_file(dir.file("big"), static_cast<uintmax_t>(c.size));  // sparse
    cli::RunResult r = cli::run(KOBWEX_PATH, {"Z", "WORK", "BIG"}, "", dir.path());
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("WORK.WEX"), before);
  }
}

}  // namespace
