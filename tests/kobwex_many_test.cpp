// Many names in one call: U and Z with many files and folders (one rewrite,
// the archive one call per file would give), X and D with several patterns.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using wexfix::end_mark;
using wexfix::stored;

cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input = "") {
  return cli::run(KOBWEX_PATH, args, input, dir.path());
}

// Contents of every method, 50 to 1,850 bytes.
std::string content(int i) { return cli::mixed_content(i, 50 + static_cast<size_t>(i % 7) * 300); }

// The same files in two folders with the same dates: one for the call with
// all names, one for a call per name.
struct TwoFolders {
  cli::ScratchDir many, single;
  void write(const std::string& name, const std::string& bytes) {
    for (const cli::ScratchDir* d : {&many, &single}) {
      fs::create_directories(fs::path(d->file(name)).parent_path());
      d->write(name, bytes);
      struct timespec ts[2] = {{1600000000 + static_cast<long>(bytes.size()), 0}, {1600000000, 0}};
      ts[1] = ts[0];
      ::utimensat(AT_FDCWD, d->file(name).c_str(), ts, 0);
    }
  }
};

// An old archive that is not in name order, with a code-1 entry: F050.DAT
// is updated in place, the new files from F051 on go before ZZ.TXT, and the
// old F299.DAT behind it stays, as one call per file would have it.
const std::string OLD_ARCHIVE = stored("AA.TXT", "first") + stored("F050.DAT", "old 50") +
                                stored("ZZ.TXT", "unsorted", 1) + stored("F299.DAT", "old 299") +
                                end_mark();

TEST(ManyFiles, ThreeHundredInOneCallGiveTheArchiveOfOneCallEach) {
  TwoFolders f;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.dat", i);
    names.push_back(name);
    f.write(name, content(i));
  }
  std::shuffle(names.begin(), names.end(), std::mt19937(11));
  names.push_back(names[7]);  // a name given twice
  f.many.write("WORK.WEX", OLD_ARCHIVE);
  f.single.write("WORK.WEX", OLD_ARCHIVE);

  std::vector<std::string> args = {"U", "WORK"};
  args.insert(args.end(), names.begin(), names.end());
  cli::RunResult r = kobwex(f.many, args, "q\n");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& n : names) {
    ASSERT_EQ(kobwex(f.single, {"Z", "WORK", n}).status, 0) << n;
  }
  EXPECT_EQ(f.many.read("WORK.WEX"), f.single.read("WORK.WEX"));
  // One message line per entry, in the archive's order, and one rewrite.
  size_t lines = 0;
  for (size_t at = 0; (at = r.out.find("  analyzing, ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 300u);
  EXPECT_NE(r.out.find("Updating existing file: F050.DAT  "), std::string::npos);
  EXPECT_LT(r.out.find("Adding new file: F000.DAT  "), r.out.find("Adding new file: F001.DAT  "));
  EXPECT_EQ(r.out.find("Creating"), std::string::npos);
}

// Files that cannot be added are reported each on its own line; the others
// are added as one call each would add them; the status is 1.
TEST(ManyFiles, RefusedFilesAmongMany) {
  TwoFolders f;
  f.write("a.txt", "alpha");
  f.write("b.txt", content(1));
  f.write("abcdefghi.txt", "long name");
  ASSERT_EQ(::mkfifo(f.many.file("pipe").c_str(), 0600), 0);
  cli::RunResult r = kobwex(f.many, {"Z", "WORK", "b.txt", "nope.txt", "pipe", "abcdefghi.txt", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Cannot read file: NOPE.TXT\n"
            "Not a regular file: PIPE\n"
            "Name too long for an archive entry (at most 12 characters): ABCDEFGHI.TXT\n"
            "Creating new archive: WORK.WEX\n"
            "Adding new file: A.TXT   analyzing, storing, done.\n"
            "Adding new file: B.TXT   analyzing, crunching, done.\n");
  for (const char* n : {"b.txt", "a.txt"}) ASSERT_EQ(kobwex(f.single, {"Z", "WORK", n}).status, 0);
  EXPECT_EQ(f.many.read("WORK.WEX"), f.single.read("WORK.WEX"));
  // None of them addable: the archive stays as it was.
  const std::string before = f.many.read("WORK.WEX");
  r = kobwex(f.many, {"Z", "WORK", "nope.txt", "pipe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(f.many.read("WORK.WEX"), before);
}

// A folder adds the regular files below it, each under its path joined by
// "\"; links lead only to files inside it.
TEST(ManyFiles, FolderTree) {
  TwoFolders f;
  f.write("outside.txt", "not inside");
  f.write("d/b.txt", content(2));
  f.write("d/a.txt", "alpha");
  // The same entry name twice: the first in name order (A.TXT) is added, the
  // other reported by both names.
  f.many.write("d/A.TXT", "upper alpha");
  f.single.write("d/A.TXT", "upper alpha");
  f.write("d/s/c.txt", content(3));
  f.write("d/s/t/e.txt", "deep");
  f.write("d/s/t/toolong.txt", "no room");
  for (const cli::ScratchDir* d : {&f.many, &f.single}) {
    fs::create_symlink("../outside.txt", d->file("d/out"));
    fs::create_symlink("a.txt", d->file("d/in"));
    fs::create_symlink("s", d->file("d/ls"));
  }
  cli::RunResult r = kobwex(f.many, {"U", "WORK", "d"}, "q\n");
  EXPECT_EQ(r.status, 1);
  const std::string start = "WEX> Processing archive: WORK.WEX\n";
  const size_t from = r.out.find(start) + start.size();
  EXPECT_EQ(r.out.substr(from, r.out.find("\nWEX[") - from),
            "Link not followed: D\\LS\n"
            "Link not followed: D\\OUT\n"
            "Name too long for an archive entry (at most 12 characters): D\\S\\T\\TOOLONG.TXT "
            "(add it from inside its folder, or with -j)\n"
            "d/A.TXT and d/a.txt are both entry D\\A.TXT: d/a.txt is not added\n"
            "Creating new archive: WORK.WEX\n"
            "Adding new file: D\\A.TXT   analyzing, storing, done.\n"
            "Adding new file: D\\B.TXT   analyzing, storing, done.\n"
            "Adding new file: D\\IN   analyzing, storing, done.\n"
            "Adding new file: D\\S\\C.TXT   analyzing, squeezing, done.\n"
            "Adding new file: D\\S\\T\\E.TXT   analyzing, storing, done.\n");
  for (const char* n : {"d\\A.TXT", "d\\b.txt", "d\\in", "d\\s\\c.txt", "d\\s\\t\\e.txt"}) {
    ASSERT_EQ(kobwex(f.single, {"Z", "WORK", n}).status, 0) << n;
  }
  EXPECT_EQ(f.many.read("WORK.WEX"), f.single.read("WORK.WEX"));
}

// A folder whose names cannot be read is reported, never passed over in
// silence: its files are missing from the archive, so the status is 1.
TEST(ManyFiles, UnreadableFolderIsReported) {
  const struct {
    const char* given;
    const char* added;  // the line of the one file added, or nullptr
  } cases[] = {
      {"d", "Adding new file: D\\A.TXT   analyzing, storing, done.\n"},
      {"d/locked", nullptr},
  };
  // Root reads every folder: the archiver runs as another user then.
  std::string why;
  const int uid = cli::unprivileged_uid(KOBWEX_PATH, &why);
  if (uid == -2) GTEST_SKIP() << why;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    cli::ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    fs::create_directories(dir.file("d/locked"));
    dir.write("d/a.txt", "alpha");
    dir.write("d/locked/s.txt", "secret");
    ASSERT_EQ(::chmod(dir.file("d/locked").c_str(), 0), 0);
    cli::RunResult r = cli::run(KOBWEX_PATH, {"Z", "WORK", c.given}, "", dir.path(), uid);
    ::chmod(dir.file("d/locked").c_str(), 0755);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    if (c.added != nullptr) {
      EXPECT_EQ(r.out, std::string("Cannot read folder: D\\LOCKED\nCreating new archive: WORK.WEX\n") +
                           c.added);
      EXPECT_EQ(kobwex(dir, {"T", "WORK"}, "q\n").status, 0);
    } else {
      EXPECT_EQ(r.out, "Cannot read folder: D\\LOCKED\n");
      EXPECT_FALSE(dir.exists("WORK.WEX"));
    }
  }
}

// X and D with several names and patterns: every entry matching any of them;
// "File not found" for each that matched none, and status 1.
TEST(ManyPatterns, ExtractAndDelete) {
  const std::string archive = stored("A.TXT", "a") + stored("B.TXT", "b") + stored("C.C", "c") +
                              stored("D.C", "d") + end_mark();
  cli::ScratchDir dir;
  dir.write("WORK.WEX", archive);
  cli::RunResult x = kobwex(dir, {"X", "WORK", "a.txt", "*.C", "NOPE"}, "q\n");
  EXPECT_EQ(x.status, 1);
  EXPECT_NE(x.out.find("Extracting file: A.TXT\nExtracting file: C.C\nExtracting file: D.C\n"
                       "File not found: NOPE\n"),
            std::string::npos) << x.out;
  EXPECT_EQ(dir.read("A.TXT"), "a");
  EXPECT_EQ(dir.read("D.C"), "d");
  EXPECT_FALSE(dir.exists("B.TXT"));

  cli::RunResult d = kobwex(dir, {"D", "WORK", "a.txt", "*.C", "NOPE"}, "q\n");
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.out.find("Deleting file: A.TXT\nDeleting file: C.C\nDeleting file: D.C\n"
                       "File not found: NOPE\n"),
            std::string::npos) << d.out;
  EXPECT_EQ(dir.read("WORK.WEX"), stored("B.TXT", "b") + end_mark());
  d = kobwex(dir, {"D", "WORK", "*.TXT", "B.TXT"}, "q\n");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(dir.read("WORK.WEX"), end_mark());
}

}  // namespace
