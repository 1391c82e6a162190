// Entry names on the host: made plain, the file named is the file read,
// clashes reported, the DOS code page stored and shown as UTF-8, names that no
// entry can hold refused, -j, and ASCII output in a locale without UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using wexfix::end_mark;
using wexfix::stored;

// The entry names of an archive, in order.
std::vector<std::string> entry_names(const std::string& archive) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at + 2 <= archive.size() && archive[at] == '\x1A' && archive[at + 1] != '\0') {
    const std::string field = archive.substr(at + 2, 13);
    names.push_back(field.substr(0, field.find('\0')));
    const uint32_t size = static_cast<unsigned char>(archive[at + 15]) |
                          static_cast<unsigned char>(archive[at + 16]) << 8 |
                          static_cast<unsigned char>(archive[at + 17]) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(archive[at + 18])) << 24;
    at += (archive[at + 1] == 1 ? 25 : 29) + size;
  }
  return names;
}

cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input = "") {
  return cli::run(KOBWEX_PATH, args, input, dir.path());
}

// One name given to Z: what it is stored as, or how it is refused.
TEST(KobwexNames, TableOfGivenNames) {
  const struct {
    const char* what;
    std::string file;    // made in the scratch folder
    std::string given;
    std::string entry;   // "" when refused
    std::string out_has;
  } cases[] = {
      {"ascii", "notes.txt", "notes.txt", "NOTES.TXT", "Adding new file: NOTES.TXT "},
      {"code page letter", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt", "CAF\x82.TXT",
       "Adding new file: CAF\xC3\xA9.TXT "},
      {"letter and combining accent", "cafe\xCC\x81.txt", "cafe\xCC\x81.txt", "CAF\x82.TXT",
       "Adding new file: CAF\xC3\xA9.TXT "},
      {"box characters", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.txt",
       "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.txt", "\xC9\xCD\xBB.TXT",
       "Adding new file: \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT "},
      {"outside the code page", "\xE2\x82\xAC.txt", "\xE2\x82\xAC.txt", "",
       "Cannot store \xE2\x82\xAC.txt: the character '\xE2\x82\xAC' is not in code page 437\n"},
      {"not UTF-8", "a\xE9.txt", "a\xE9.txt", "", "Cannot store a?.txt: not UTF-8 text\n"},
      {"./", "rle.txt", "./rle.txt", "RLE.TXT", "Adding new file: RLE.TXT "},
      {"//", "x/rbash", "x//rbash", "X\\RBASH", "Adding new file: X\\RBASH "},
      {"inner ..", "b.txt", "sub/../b.txt", "B.TXT", "Adding new file: B.TXT "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    fs::create_directories(dir.file("sub"));
    fs::create_directories(fs::path(dir.file(c.file)).parent_path());
    dir.write(c.file, "contents");
    cli::RunResult r = kobwex(dir, {"Z", "WORK", c.given});
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Leading parts removed"), std::string::npos) << r.out;
    if (c.entry.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(dir.exists("WORK.WEX"));
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(entry_names(dir.read("WORK.WEX")), std::vector<std::string>{c.entry});
    }
  }
}

// The file read is the file named, by its spelling; two files that come to
// one entry are reported by both names, and the first one given is stored.
TEST(KobwexNames, TheFileNamedIsTheFileReadAndClashesAreReported) {
  cli::ScratchDir dir;
  dir.write("a.txt", "lower");
  dir.write("A.TXT", "upper");
  cli::RunResult r = kobwex(dir, {"Z", "WORK", "a.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(entry_names(dir.read("WORK.WEX")), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(kobwex(dir, {"-p", "x", "work", "a.txt"}).out, "lower");

  fs::remove(dir.file("WORK.WEX"));
  r = kobwex(dir, {"Z", "WORK", "a.txt", "A.TXT", "./a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "a.txt and A.TXT are both entry A.TXT: A.TXT is not added\n"
            "Creating new archive: WORK.WEX\n"
            "Adding new file: A.TXT   analyzing, storing, done.\n");
  EXPECT_EQ(kobwex(dir, {"-p", "x", "work", "a.txt"}).out, "lower");
}

// A folder's names go through the same rules: "." adds no ".\", a name with
// "\" or ":" is refused (never stored as a name extraction refuses), -j
// stores the last component, and a long path is taken.
TEST(KobwexNames, FoldersWalkedAndLastComponents) {
  cli::ScratchDir dir;
  fs::create_directories(dir.file("d/s/t"));
  dir.write("d/..\\x", "backslash");
  dir.write("d/C:y", "colon");
  dir.write("d/s/t/deep.txt", "deep");
  cli::RunResult r = kobwex(dir, {"-b", "u", "work", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Cannot store d/..\\x: a \\ or : in the name ..\\x, which an entry name cannot hold\n"
            "Cannot store d/C:y: a \\ or : in the name C:y, which an entry name cannot hold\n"
            "Name too long for an archive entry (at most 12 characters): D\\S\\T\\DEEP.TXT (add it "
            "from inside its folder, or with -j)\n");
  EXPECT_FALSE(dir.exists("WORK.WEX"));

  r = kobwex(dir, {"-j", "z", "work", "d/s"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(entry_names(dir.read("WORK.WEX")), std::vector<std::string>{"DEEP.TXT"});

  cli::RunResult inside = cli::run(KOBWEX_PATH, {"-b", "u", "work", "."}, "", dir.file("d/s"));
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_EQ(entry_names(dir.read("d/s/WORK.WEX")), std::vector<std::string>{"T\\DEEP.TXT"});

  const std::string absolute = dir.file("d/s/t/deep.txt");
  ASSERT_GT(absolute.size(), 19u);
  fs::remove(dir.file("WORK.WEX"));
  r = kobwex(dir, {"-j", "z", "work", absolute});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(entry_names(dir.read("WORK.WEX")), std::vector<std::string>{"DEEP.TXT"});
}

// Code page names come out as UTF-8: in the listing (columns kept), in the
// names of the files made, and in the lookup of a pattern; --codepage picks
// another page.
TEST(KobwexNames, CodePageNamesShownAndExtractedAsUtf8) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", stored("CAF\x82.TXT", "coffee") + stored("\xC9\xCD\xBB", "box") +
                            stored("A\x01" "B", "control") + end_mark());
  cli::RunResult l = kobwex(dir, {"-b", "l", "work"});
  // Each stored byte is one column: the length ends in column 22 as for ASCII names.
  auto line_start = [](const std::string& name, int width, const char* length) {
    return "\n" + name + std::string(static_cast<size_t>(22 - width - 1), ' ') + length +
           "     --       0%";
  };
  EXPECT_NE(l.out.find(line_start("CAF\xC3\xA9.TXT", 8, "6")), std::string::npos) << l.out;
  EXPECT_NE(l.out.find(line_start("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", 3, "3")),
            std::string::npos) << l.out;
  EXPECT_NE(l.out.find(line_start("A?B", 3, "7")), std::string::npos) << l.out;

  cli::RunResult x = kobwex(dir, {"-b", "x", "work", "caf\xC3\xA9.txt", "\xE2\x95\x94*"});
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(dir.read("CAF\xC3\xA9.TXT"), "coffee");
  EXPECT_EQ(dir.read("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"), "box");

  dir.write("OTHER.WEX", stored("\xA4\xA0", "yes") + end_mark());
  cli::RunResult c = kobwex(dir, {"--codepage", "866", "-b", "l", "other"});
  EXPECT_NE(c.out.find("\n\xD0\xB4\xD0\xB0" + std::string(19, ' ') + "3"), std::string::npos) << c.out;
}

// In a locale without UTF-8 everything printed is ASCII: boxes of + - |, and
// '?' for every character outside ASCII.
TEST(KobwexNames, AsciiOutputInALocaleWithoutUtf8) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", stored("CAF\x82.TXT", "coffee") + end_mark());
  // As the C library reads them: LC_ALL over LC_CTYPE over LANG.
  const std::vector<std::vector<std::string>> ascii_locales = {
      {"LC_ALL=C"},
      {"LC_ALL=POSIX"},
      {"-u", "LC_ALL", "LANG=C.UTF-8", "LC_CTYPE=C"},
      {"-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "LANG"},
  };
  for (std::vector<std::string> args : ascii_locales) {
    SCOPED_TRACE(args.back());
    for (const char* a : {KOBWEX_PATH, "L", "WORK"}) args.push_back(a);
    cli::RunResult r = cli::run("/usr/bin/env", args, "?\nq\n", dir.path());
    EXPECT_EQ(r.out.substr(0, 64), "+" + std::string(60, '-') + "+\n|");
    EXPECT_NE(r.out.find("\nCAF?.TXT" + std::string(13, ' ') + "6"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("+" + std::string(41, '-') + "+\n| Options:"), std::string::npos);
    for (const char c : r.out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  }
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"LC_ALL=C.UTF-8"}, {"-u", "LC_ALL", "LC_CTYPE=C.UTF-8", "LANG=C"}}) {
    SCOPED_TRACE(args.back());
    for (const char* a : {KOBWEX_PATH, "-b", "L", "WORK"}) args.push_back(a);
    cli::RunResult u = cli::run("/usr/bin/env", args, "", dir.path());
    EXPECT_NE(u.out.find("\nCAF\xC3\xA9.TXT"), std::string::npos) << u.out;
  }
}

}  // namespace
