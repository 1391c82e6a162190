// Hostile archives against the built archiver: names that lead outside the
// output folder, sizes past the end of the file, damaged decode trees and
// crunched streams, and long runs of stray bytes. Each ends with its message,
// without a crash, without a file written outside the work folder, and in
// bounded time (a 60 s guard that only a hang would reach).
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using wexfix::Entry;

constexpr int HUNG = 124;  // timeout(1)'s status

// The program under a 60 s guard, in dir/work, with the archive WORK.WEX.
cli::RunResult run_on(const cli::ScratchDir& dir, const std::string& archive,
                      const std::vector<std::string>& args, const std::string& input) {
  fs::create_directories(dir.file("work"));
  dir.write("work/WORK.WEX", archive);
  std::vector<std::string> all = {"60", KOBWEX_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return cli::run("/usr/bin/timeout", all, input, dir.file("work"));
}

// Nothing but the work folder (and the one folder also allowed) beside it,
// nothing at the absolute names tried, and no temporary file of an
// extraction left in the work folder.
void expect_nothing_outside_but(const cli::ScratchDir& dir, const char* also) {
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_TRUE(e.path().filename() == "work" || e.path().filename() == also)
        << "written outside: " << e.path();
  }
  for (const auto& e : fs::recursive_directory_iterator(dir.file("work"))) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".KOBWEX-")) << "left: " << e.path();
  }
  EXPECT_FALSE(fs::exists("/EVIL.TXT"));
}

void expect_nothing_outside(const cli::ScratchDir& dir) { expect_nothing_outside_but(dir, "work"); }

std::string name_field_of(const std::string& raw13) {  // a name exactly 13 bytes, no 0
  Entry e;
  e.name = "PLACEHOLDER";
  e.data = "x";
  e.crc = wexfix::crc16("x");
  std::string h = wexfix::header(e);
  h.replace(2, 13, raw13);
  return h + e.data;
}

struct NameCase {
  const char* label;
  std::string name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class HostileName : public ::testing::TestWithParam<NameCase> {};

// The entry is refused and passed over; the good entry behind it still comes out.
TEST_P(HostileName, IsRefusedAndNothingIsWrittenOutside) {
  cli::ScratchDir dir;
  const std::string archive =
      wexfix::stored(GetParam().name, "evil") + wexfix::stored("GOOD.TXT", "good") + wexfix::end_mark();
  cli::RunResult r = run_on(dir, archive, {"A", "WORK"}, "n\nq\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("not extracted"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("work/GOOD.TXT"), "good");
  expect_nothing_outside(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileName,
    ::testing::Values(NameCase{"dotdot", "..\\EVIL.TXT"}, NameCase{"deep_dotdot", "A\\..\\..\\EVIL"},
                      NameCase{"slash_dotdot", "../EVIL.TXT"}, NameCase{"absolute", "\\EVIL.TXT"},
                      NameCase{"absolute_slash", "/EVIL.TXT"}, NameCase{"drive", "C:EVIL.TXT"},
                      NameCase{"drive_root", "C:\\EVIL.TXT"}),
    [](const auto& info) { return std::string(info.param.label); });

// A name field without its terminating 0 is cut at 12 characters, never read past.
TEST(HostileArchive, NameWithoutTerminatingZeroIsCut) {
  cli::ScratchDir dir;
  cli::RunResult r = run_on(dir, name_field_of("ABCDEFGHIJKLM") + wexfix::end_mark(), {"T", "WORK"}, "q\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("File ABCDEFGHIJKL is okay\n"), std::string::npos) << r.out;
}

struct SizeCase {
  const char* label;
  int64_t stored_size;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

class HostileSize : public ::testing::TestWithParam<SizeCase> {};

// T reports the truncation; A and X pass the short data through the checksum
// and end; L lists and ends. None of them hangs or crashes.
TEST_P(HostileSize, PastTheEndIsReportedByTest) {
  Entry e;
  e.name = "BIG.DAT";
  e.data = "only a few bytes";
  e.crc = wexfix::crc16(e.data);
  e.stored_size = GetParam().stored_size;
  const std::string archive = wexfix::entry(e);
  cli::ScratchDir dir;
  cli::RunResult t = run_on(dir, archive, {"T", "WORK"}, "q\n");
  EXPECT_EQ(t.status, 1) << t.err;
  EXPECT_NE(t.out.find("Archive truncated in file BIG.DAT\n1 error(s) detected\n"), std::string::npos)
      << t.out;
  for (const char* cmd : {"A", "L"}) {
    cli::RunResult r = run_on(dir, archive, {cmd, "WORK"}, "n\nq\n");
    EXPECT_TRUE(r.status == 0 || r.status == 1) << cmd << " status " << r.status << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  }
  expect_nothing_outside(dir);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HostileSize,
                         ::testing::Values(SizeCase{"one_past", 17}, SizeCase{"megabyte", 1 << 20},
                                           SizeCase{"largest", 0x7FFFFFFF}),
                         [](const auto& info) { return std::string(info.param.label); });

struct DamageCase {
  const char* label;
  unsigned char stowage;
  const char* data_hex;
  bool stops;          // a fatal stop (its message on stderr), else a reported error
  const char* expect;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class DamagedData : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedData, EndsWithItsMessage) {
  const DamageCase& c = GetParam();
  const std::string archive =
      wexfix::coded(c.stowage, "BAD.DAT", wexfix::hex(c.data_hex), "AAAA") + wexfix::end_mark();
  for (const char* cmd : {"T", "A"}) {
    cli::ScratchDir dir;
    cli::RunResult r = run_on(dir, archive, {cmd, "WORK"}, "n\nq\n");
    ASSERT_NE(r.status, HUNG) << cmd;
    EXPECT_EQ(r.status, 1) << cmd << r.out << r.err;
    EXPECT_NE((c.stops ? r.err : r.out).find(c.expect), std::string::npos) << cmd << r.out << r.err;
    expect_nothing_outside(dir);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedData,
    ::testing::Values(
        // Record 0 names record 5 of a one-record tree.
        DamageCase{"tree_child_out_of_range", 4, "01 00 05 00 FF FE 55 55", false,
                   "WARNING: File BAD.DAT is damaged (File has an invalid decode tree)"},
        DamageCase{"tree_child_below_the_leaves", 4, "01 00 00 80 FF FE 55 55", false,
                   "WARNING: File BAD.DAT is damaged (File has an invalid decode tree)"},
        DamageCase{"tree_count_negative", 4, "FF FF", false,
                   "WARNING: File BAD.DAT is damaged (File has an invalid decode tree)"},
        // Records 0 and 1 point at each other: every bit walks on, no symbol ends.
        DamageCase{"tree_cycle", 4, "02 00 01 00 01 00 00 00 00 00 FF FF FF FF FF FF FF FF", false,
                   "WARNING: File BAD.DAT fails CRC check"},
        // Code 113 defined with itself as predecessor, then read: a circle.
        DamageCase{"crunch_predecessor_cycle", 6, "0A 50 71 03 00 71", false,
                   "WARNING: File BAD.DAT is damaged (Stack overflow)"},
        DamageCase{"crunch_plain_predecessor_cycle", 5, "0A 50 71 03 00 71", false,
                   "WARNING: File BAD.DAT is damaged (Stack overflow)"},
        DamageCase{"crunch_half_code", 6, "0A 50", false, "WARNING: File BAD.DAT fails CRC check"}),
    [](const auto& info) { return std::string(info.param.label); });

// 100,000 bytes none of which is the marker: T counts 21 errors and stops; the
// other readers stop at the eleventh with " is not an archive".
TEST(HostileArchive, HundredThousandStrayBytes) {
  const std::string junk(100000, 'x');
  cli::ScratchDir dir;
  cli::RunResult t = run_on(dir, junk, {"T", "WORK"}, "q\n");
  EXPECT_EQ(t.status, 1);
  size_t lines = 0;
  for (size_t at = 0; (at = t.out.find("WORK.WEX is not an archive or is out of sync\n", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 21u);
  EXPECT_NE(t.out.find("21 error(s) detected\n"), std::string::npos);
  for (const char* cmd : {"L", "A", "D"}) {
    cli::RunResult r = run_on(dir, junk, {cmd, "WORK", "X.TXT"}, "q\n");
    EXPECT_EQ(r.status, 1) << cmd;
    EXPECT_NE(r.err.find("ABORT: WORK.WEX  is not an archive"), std::string::npos) << cmd << r.err;
  }
  expect_nothing_outside(dir);
}

// Names that carry terminal controls print with '?' in their place in every
// command's output, the archive's own name included; the files extracted
// keep the names as stored.
TEST(HostileArchive, ControlCharactersInNamesNeverReachTheTerminal) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"\x1B]2;OWN\x07.T", "?]2;OWN?.T"},  // retitles the window
      {"\x1B[8mH.TXT", "?[8mH.TXT"},        // hides what follows
      {"B\rC.TXT", "B?C.TXT"},              // overprints
      {"D\x7F" "E.TXT", "D?E.TXT"},
  };
  std::string archive;
  for (const auto& n : names) archive += wexfix::stored(n.first, "x");
  archive += wexfix::end_mark();
  const std::string escaping_name = "W\x1B" "K.WEX";
  for (const char* cmd : {"L", "T", "A"}) {
    SCOPED_TRACE(cmd);
    cli::ScratchDir dir;
    fs::create_directories(dir.file("work"));
    dir.write("work/" + escaping_name, archive);
    cli::RunResult r = cli::run(KOBWEX_PATH, {cmd, escaping_name}, "n\nq\n", dir.file("work"));
    EXPECT_EQ(r.status, 0) << r.err;
    for (char c : r.out + r.err) {
      const unsigned char u = static_cast<unsigned char>(c);
      ASSERT_TRUE(c == '\n' || (u >= 0x20 && u != 0x7F)) << "raw byte " << int(u) << " in " << r.out;
    }
    EXPECT_NE(r.out.find("Processing archive: W?K.WEX\n"), std::string::npos) << r.out;
    for (const auto& n : names) EXPECT_NE(r.out.find(n.second), std::string::npos) << n.second;
    if (std::string(cmd) == "A") {
      for (const auto& n : names) EXPECT_EQ(dir.read("work/" + n.first), "x") << n.second;
    }
  }
}

// Links planted in the work folder, pointing outside, against an archive that
// names them in every spelling, as folders and as files, with every question
// answered yes: the files named are replaced, the links to folders are never
// entered, and outside nothing changes.
TEST(HostileArchive, LinksPlantedInTheWorkFolderAreNeverFollowed) {
  cli::ScratchDir dir;
  fs::create_directories(dir.file("outside"));
  dir.write("outside/KEEP.TXT", "keep");
  fs::create_directories(dir.file("work"));
  fs::create_symlink("../outside/KEEP.TXT", dir.file("work/A.TXT"));
  fs::create_symlink("../outside/NEW.TXT", dir.file("work/b.txt"));   // dangling
  fs::create_symlink("../outside", dir.file("work/SUB"));
  fs::create_symlink("../outside", dir.file("work/low"));
  std::string archive;
  for (const char* name : {"A.TXT", "a.txt", "B.TXT", "SUB\\X.TXT", "sub\\KEEP.TXT", "LOW\\KEEP.TXT",
                           "SUB", "LOW\\\x1B[8m", "SUB\\.\\Y"}) {
    archive += wexfix::stored(name, std::string("from ") + name);
  }
  archive += wexfix::end_mark();
  dir.write("work/WORK.WEX", archive);
  std::string yes;
  for (int i = 0; i < 20; ++i) yes += "y\n";
  cli::RunResult r = cli::run("/usr/bin/timeout", {"60", KOBWEX_PATH, "A", "WORK"}, "n\n" + yes,
                              dir.file("work"));
  ASSERT_NE(r.status, HUNG);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(dir.read("outside/KEEP.TXT"), "keep");
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(dir.file("outside"))) outside.push_back(e.path().filename());
  EXPECT_EQ(outside, std::vector<std::string>{"KEEP.TXT"});
  EXPECT_FALSE(fs::is_symlink(dir.file("work/A.TXT")));
  EXPECT_EQ(dir.read("work/A.TXT"), "from a.txt");  // the later entry of the same name wins
  EXPECT_FALSE(fs::is_symlink(dir.file("work/b.txt")));
  EXPECT_EQ(dir.read("work/b.txt"), "from B.TXT");
  EXPECT_TRUE(fs::is_symlink(dir.file("work/low")));
  EXPECT_NE(r.out.find("LOW\\?[8m not extracted: a folder of its name is a symbolic link.\n"),
            std::string::npos)
      << r.out;
  expect_nothing_outside_but(dir, "outside");
}

}  // namespace
