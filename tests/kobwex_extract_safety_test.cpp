// Extraction on a real folder tree: symbolic links named like an entry or
// standing for a folder of its name, FIFOs and folders in the way, folders
// made on the way, a one-letter output folder, names found ignoring case.
// Nothing is ever written through a link or outside the work folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using wexfix::end_mark;
using wexfix::stored;

constexpr int HUNG = 124;  // timeout(1)'s status

// A scratch root holding work/ (where the program runs) and outside/ (where
// links point: it must stay as it was).
struct Tree {
  cli::ScratchDir root;
  Tree() {
    fs::create_directories(root.file("work"));
    fs::create_directories(root.file("outside"));
    root.write("outside/TARGET.TXT", "precious");
  }
  std::string work(const std::string& name = "") const { return root.file("work/" + name); }
  cli::RunResult run(const std::string& archive, const std::vector<std::string>& args,
                     const std::string& input) const {
    root.write("work/WORK.WEX", archive);
    std::vector<std::string> all = {"20", KOBWEX_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return cli::run("/usr/bin/timeout", all, input, work());
  }
  void expect_outside_untouched() const {
    EXPECT_EQ(root.read("outside/TARGET.TXT"), "precious");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root.file("outside")))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"TARGET.TXT"});
    for (const auto& e : fs::recursive_directory_iterator(work()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".KOBWEX-")) << "left: " << e.path();
  }
};

bool is_link(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// A link named like the entry gets the overwrite question whether or not it
// dangles; no leaves link and target alone, yes replaces the link itself.
TEST(KobwexExtractSafety, LinkNamedLikeAnEntryIsReplacedNeverFollowed) {
  const struct {
    const char* what;
    const char* link_to;  // relative to work/
    const char* answer;
  } cases[] = {
      {"link, no", "../outside/TARGET.TXT", "n"},
      {"link, yes", "../outside/TARGET.TXT", "y"},
      {"dangling link, no", "../outside/NEW.TXT", "n"},
      {"dangling link, yes", "../outside/NEW.TXT", "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    fs::create_symlink(c.link_to, t.work("VICTIM.TXT"));
    const std::string archive = stored("VICTIM.TXT", "entry bytes") + stored("B.TXT", "b") + end_mark();
    cli::RunResult r = t.run(archive, {"A", "WORK"}, std::string("n\n") + c.answer + "\n");
    ASSERT_NE(r.status, HUNG);
    EXPECT_NE(r.out.find("Extracting file: VICTIM.TXT\nWARNING: File VICTIM.TXT already exists!"
                         "  Overwrite it (y/n)? "),
              std::string::npos)
        << r.out;
    const bool yes = *c.answer == 'y';
    EXPECT_EQ(r.status, yes ? 0 : 1) << r.out;
    EXPECT_EQ(is_link(t.work("VICTIM.TXT")), !yes);
    if (yes) {
      EXPECT_EQ(t.root.read("work/VICTIM.TXT"), "entry bytes");
    } else {
      EXPECT_EQ(fs::read_symlink(t.work("VICTIM.TXT")), c.link_to);
    }
    EXPECT_EQ(t.root.read("work/B.TXT"), "b");
    t.expect_outside_untouched();
  }
}

// A folder of the entry's name that is a link, found in any case, in the
// current or the output folder: the entry is refused, the next one comes out.
TEST(KobwexExtractSafety, LinkedFolderOnTheWayIsRefused) {
  const struct {
    const char* what;
    const char* link;  // made in work/
    const char* entry;
    const char* input;
  } cases[] = {
      {"first folder", "SUB", "SUB\\X.TXT", "n\n"},
      {"found ignoring case", "sub", "SUB\\X.TXT", "n\n"},
      {"deeper folder", "R/SUB", "R\\SUB\\X.TXT", "n\n"},
      {"below the output folder", "OUT/SUB", "SUB\\X.TXT", "y\nOUT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    fs::create_directories(t.work("R"));
    fs::create_directories(t.work("OUT"));
    fs::create_directory_symlink(t.root.file("outside"), t.work(c.link));
    const std::string archive = stored(c.entry, "evil") + stored("OK.TXT", "fine") + end_mark();
    cli::RunResult r = t.run(archive, {"A", "WORK"}, c.input);
    ASSERT_NE(r.status, HUNG);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string(c.entry) +
                         " not extracted: a folder of its name is a symbolic link.\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(t.root.exists("work/OK.TXT") || t.root.exists("work/OUT/OK.TXT"));
    t.expect_outside_untouched();
  }
}

// Folders named in the entry and a missing output folder are made; a file
// standing where a folder must go stops that entry only.
TEST(KobwexExtractSafety, FoldersOfTheNameAndTheOutputFolderAreMade) {
  const std::string archive = stored("S\\D\\CTYPE.H", "int isalpha(int);") +
                              stored("S\\TOP.TXT", "top") + stored("P\\X.TXT", "x") +
                              stored("Z.TXT", "z") + end_mark();
  const struct {
    const char* what;
    const char* input;
    const char* base;  // where the files land, below work/
  } cases[] = {
      {"current folder", "n\n", ""},
      {"missing output folder", "y\nNEW\\OUT\n", "NEW/OUT/"},
      {"one-letter output folder", "y\no\n", "o/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    cli::RunResult r = t.run(archive, {"A", "WORK"}, c.input);
    ASSERT_NE(r.status, HUNG);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string base = std::string("work/") + c.base;
    EXPECT_EQ(t.root.read(base + "S/D/CTYPE.H"), "int isalpha(int);");
    EXPECT_EQ(t.root.read(base + "S/TOP.TXT"), "top");
    EXPECT_EQ(t.root.read(base + "P/X.TXT"), "x");
    EXPECT_EQ(t.root.read(base + "Z.TXT"), "z");
    EXPECT_FALSE(t.root.exists("work/o:Z.TXT"));
    t.expect_outside_untouched();
  }
  Tree t;
  t.root.write("work/P", "a file, not a folder");
  cli::RunResult r = t.run(archive, {"A", "WORK"}, "n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Extracting file: P\\X.TXT\nCannot create P\\X.TXT\n"
                       "Extracting file: Z.TXT\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(t.root.read("work/P"), "a file, not a folder");
  EXPECT_EQ(t.root.read("work/Z.TXT"), "z");
}

// A FIFO or a folder named like an entry is refused at once (a FIFO would
// block an open or a read for ever); the entries behind it come out.
TEST(KobwexExtractSafety, FifoOrFolderNamedLikeAnEntryIsRefused) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    Tree t;
    if (fifo) {
      ASSERT_EQ(::mkfifo(t.work("PIPE.TXT").c_str(), 0600), 0);
    } else {
      fs::create_directory(t.work("PIPE.TXT"));
    }
    const std::string archive = stored("PIPE.TXT", "data") + stored("B.TXT", "b") + end_mark();
    cli::RunResult r = t.run(archive, {"A", "WORK"}, "n\n");
    ASSERT_NE(r.status, HUNG) << "waited on the FIFO";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Extracting file: PIPE.TXT\n"
                         "PIPE.TXT not extracted: PIPE.TXT is not a regular file.\n"
                         "Extracting file: B.TXT\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(fifo ? fs::is_fifo(t.work("PIPE.TXT")) : fs::is_directory(t.work("PIPE.TXT")), true);
    EXPECT_EQ(t.root.read("work/B.TXT"), "b");
  }
}

// An existing file found ignoring case is the one asked about and replaced;
// it keeps its spelling and its permissions, and no second file appears.
TEST(KobwexExtractSafety, ExistingFileFoundIgnoringCaseIsReplacedInPlace) {
  Tree t;
  fs::create_directories(t.work("d"));
  t.root.write("work/d/readme.txt", "old");
  fs::permissions(t.work("d/readme.txt"), fs::perms::owner_read | fs::perms::owner_write);
  cli::RunResult r = t.run(stored("D\\README.TXT", "new") + end_mark(), {"A", "WORK"}, "n\ny\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("WARNING: File D\\README.TXT already exists!"), std::string::npos) << r.out;
  EXPECT_EQ(t.root.read("work/d/readme.txt"), "new");
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(t.work())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"WORK.WEX", "d", "readme.txt"}));
  EXPECT_EQ(fs::status(t.work("d/readme.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
