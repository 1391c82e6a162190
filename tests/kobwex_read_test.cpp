// T, A, X and D on small archives built from the byte layouts: exact
// messages, extracted contents and stamps, rewritten archives, hostile names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

using wexfix::coded;
using wexfix::end_mark;
using wexfix::hex;
using wexfix::stored;

// The tests pass the program only WORK, and it arrives at this name by itself. The same spelling
// is fixed in the texts that command_output looks for.
const char ARCHIVE[] = "WORK.WEX";

// What the command printed: the text between the start-up lines and the next prompt.
std::string command_output(const std::string& out) {
  // The start-up line and the prompt both contain the archive name, so this helper works only for
  // runs on WORK.WEX. If the start-up line is missing, the whole output comes back behind a
  // marker, so the comparison fails and shows what was printed.
  const std::string start = "WEX> Processing archive: WORK.WEX\n";
  // The prompt begins with its own line feed. The command's last line therefore keeps its line
  // feed in the result: "detected\n\nWEX[" is cut between the two.
  const std::string prompt = "\nWEX[WORK.WEX]> Enter command";
  size_t from = out.find(start);
  if (from == std::string::npos) return "<no start-up line> " + out;
  from += start.size();
  size_t to = out.find(prompt, from);
  // Only the first command's output is returned. Without a following prompt, as when the program
  // stops early, everything to the end is taken.
  return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// A count of zero gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One entry of every stowage, each with the contents it unpacks to.
struct Sample {
  const char* name;
  // This is the code byte of the entry header. Code 1 differs from the others in having a shorter
  // header, which the delete tests rely on.
  unsigned char stowage;
  // These are the bytes as they lie in the archive. Only for codes 1 and 2 are they the same as
  // the content.
  std::string data;
  std::string content;
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Its order is the entry order in sample_archive(), and the "every stowage" case of the T
// test spells out its names by hand, so a new row needs a new line there.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> s = {
      {"A.TXT", 2, "Hello, world\n", "Hello, world\n"},
      {"B.TXT", 3, hex("41 90 05 42"), "AAAAAB"},
      {"C.TXT", 4, hex("01 00 BE FF FF FE 02"), "A"},
      {"D.TXT", 4, hex("03 00 01 00 02 00 BE FF 6F FF FB FF FF FE D8"), "AAAA"},
      {"E.TXT", 5, hex("0A 5D 1F B9 00 A5"), "AAAAAAA"},
      {"F.TXT", 6, hex("0A 50 82 D6 69 8B"), "ABABABA"},
      {"G.TXT", 1, "short header", "short header"},
  };
  return s;
}

// Entries follow one another without padding, and a single end mark closes the archive.
std::string sample_archive() {
  std::string a;
  for (const Sample& s : samples()) a += coded(s.stowage, s.name, s.data, s.content);
  return a + end_mark();
}

// ---------------------------------------------------------------- T

struct TestCase {
  const char* what;
  // The raw bytes of the archive file, which need not be well formed.
  std::string archive;
  // The exact text command_output must return. The expected exit status is derived from it too, so
  // a case cannot state the two inconsistently.
  std::string expected;
};

// T must go on after damage wherever the next entry can still be found, and give up where it
// cannot. Each case fixes the messages, their order and the final count, and checks that testing
// leaves the archive's bytes alone.
TEST(KobwexTest, ReportsEachEntryAndTheErrorCount) {
  const std::string out_of_sync = "WORK.WEX is not an archive or is out of sync\n";
  wexfix::Entry bad_crc;
  bad_crc.name = "A.TXT";
  bad_crc.data = "some text";
  // Flipping one bit of the true checksum makes a mismatch certain, whatever the text. The XOR
  // yields an int, hence the cast back.
  bad_crc.crc = static_cast<uint16_t>(wexfix::crc16("some text") ^ 1);
  wexfix::Entry too_long;
  too_long.name = "B.TXT";
  too_long.data = "abc";
  // The header promises 100 bytes where 3 follow. In the "truncated" case C.TXT comes next, but
  // its few bytes fall inside the promised 100 and are still too few, so T reports B.TXT and never
  // mentions C.TXT.
  too_long.stored_size = 100;
  wexfix::Entry unknown;
  // One above the highest code in samples(). The size in the header is still right, so T can step
  // over the data and must find B.TXT behind it.
  unknown.stowage = 7;
  unknown.name = "X.DAT";
  unknown.data = "abc";

  // Each stray byte counts as one error until an entry start is found: "zz" gives 2 and B.TXT is
  // then read normally. The search has a limit, so 100 stray bytes give 21 messages, not 100. In
  // "ends inside a header" the literal is split because "\x02ABC" would be read as one long hex
  // escape.
  const TestCase cases[] = {
      {"every stowage", sample_archive(),
       "File A.TXT is okay\nFile B.TXT is okay\nFile C.TXT is okay\nFile D.TXT is okay\n"
       "File E.TXT is okay\nFile F.TXT is okay\nFile G.TXT is okay\n0 error(s) detected\n"},
      {"empty file", "", "0 error(s) detected\n"},
      {"end mark only", end_mark(), "0 error(s) detected\n"},
      {"no end mark", stored("A.TXT", "abc") + stored("B.TXT", "de"),
       "File A.TXT is okay\nFile B.TXT is okay\n0 error(s) detected\n"},
      {"truncated", stored("A.TXT", "abc") + wexfix::entry(too_long) + stored("C.TXT", "x"),
       "File A.TXT is okay\nArchive truncated in file B.TXT\n1 error(s) detected\n"},
      {"ends inside a header", stored("A.TXT", "abc") + "\x1A\x02" "ABC",
       "File A.TXT is okay\nArchive truncated in file ABC\n1 error(s) detected\n"},
      {"5 stray bytes", "abcde", repeat(out_of_sync, 5) + "5 error(s) detected\n"},
      {"100 stray bytes", std::string(100, 'x'), repeat(out_of_sync, 21) + "21 error(s) detected\n"},
      {"stray bytes between entries", stored("A.TXT", "abc") + "zz" + stored("B.TXT", "de"),
       "File A.TXT is okay\n" + repeat(out_of_sync, 2) + "File B.TXT is okay\n2 error(s) detected\n"},
      {"checksum damaged", wexfix::entry(bad_crc) + stored("B.TXT", "de") + end_mark(),
       "WARNING: File A.TXT fails CRC check\nFile B.TXT is okay\n1 error(s) detected\n"},
      {"unknown stowage", wexfix::entry(unknown) + stored("B.TXT", "de") + end_mark(),
       "I don't know how to unpack file X.DAT\nI think you need a newer version of WEX\n"
       "File B.TXT is okay\n1 error(s) detected\n"},
  };
  for (const TestCase& c : cases) {
    cli::ScratchDir dir;
    dir.write(ARCHIVE, c.archive);
    // The empty input means the program meets end of input at its first prompt and ends there,
    // with the status of the T given as arguments.
    cli::RunResult r = cli::run(KOBWEX_PATH, {"T", "WORK"}, "", dir.path());
    // Status 1 exactly when T counted an error.
    const bool clean = ("\n" + c.expected).find("\n0 error(s) detected\n") != std::string::npos;
    // The line feed put before both texts ties the zero to the start of a line. Without it a count
    // such as 10 would match "0 error(s) detected" and pass as clean.
    EXPECT_EQ(r.status, clean ? 0 : 1) << c.what;
    EXPECT_EQ(command_output(r.out), c.expected) << c.what;
    EXPECT_EQ(dir.read(ARCHIVE), c.archive) << c.what << ": the archive must stay as it was";
  }
}

// One T comes from the arguments and two from the prompt, in either case of the letter. Matching
// three reports and prompts as one unbroken string shows that no count or position carries over
// from one run to the next and that nothing else is printed between them.
TEST(KobwexTest, RepeatedTestsBehaveAlike) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("A.TXT", "abc") + end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"T", "WORK"}, "t\nT\n", dir.path());
  EXPECT_EQ(r.status, 0);
  const std::string report = "File A.TXT is okay\n0 error(s) detected\n";
  const std::string prompt = "\nWEX[WORK.WEX]> Enter command (? for options): ";
  EXPECT_NE(r.out.find(report + prompt + report + prompt + report + prompt), std::string::npos)
      << r.out;
}

// ---------------------------------------------------------------- A and X

const char DIR_QUESTION[] = "WEX> Output to another drive/directory (Y/N)? \n";

// The question about an output directory comes once, before the first entry, and "n" selects the
// current directory. The contents are compared after unpacking, so this runs every decoder as well
// as the file writing.
TEST(KobwexExtract, AllEntriesOfEveryStowageToTheCurrentDirectory) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, sample_archive());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"A", "WORK"}, "n\n", dir.path());
  EXPECT_EQ(r.status, 0);
  std::string expected = DIR_QUESTION;
  for (const Sample& s : samples()) expected += std::string("Extracting file: ") + s.name + "\n";
  EXPECT_EQ(command_output(r.out), expected);
  for (const Sample& s : samples()) EXPECT_EQ(dir.read(s.name), s.content) << s.name;
}

TEST(KobwexExtract, AllEntriesToTheOutputDirectory) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("A.TXT", "first") + stored("B.TXT", "second") + end_mark());
  std::filesystem::create_directory(dir.file("OUT"));
  cli::RunResult r = cli::run(KOBWEX_PATH, {"A", "WORK"}, "y\nOUT\n", dir.path());
  EXPECT_EQ(r.status, 0);
  // The directory prompt and the first "Extracting" stand on one line because the input comes from
  // a pipe and the typed line feed is not echoed. Messages show the path with a backslash, while
  // the file on the host lies under OUT/.
  EXPECT_EQ(command_output(r.out), std::string(DIR_QUESTION) +
                                       "\nWEX> Enter drive/directory: "
                                       "Extracting file: OUT\\A.TXT\nExtracting file: OUT\\B.TXT\n");
  EXPECT_EQ(dir.read("OUT/A.TXT"), "first");
  EXPECT_EQ(dir.read("OUT/B.TXT"), "second");
  // The entries must go to the chosen directory instead of the current one, not to both.
  EXPECT_FALSE(dir.exists("A.TXT"));
  EXPECT_FALSE(dir.exists("B.TXT"));
}

// Without a file name among the arguments, X asks for the name first and then for the directory.
// The two runs also cover a lower-case name, whole words as answers, and a directory typed with
// its separator, which must not be doubled.
TEST(KobwexExtract, OneEntryAskedForWithAndWithoutOutputDirectory) {
  const std::string archive = stored("A.TXT", "first") + stored("B.TXT", "second") + end_mark();
  {
    cli::ScratchDir dir;
    dir.write(ARCHIVE, archive);
    cli::RunResult r = cli::run(KOBWEX_PATH, {"X", "WORK"}, "b.txt\nno\n", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(command_output(r.out),
              std::string("Enter filename: ") + DIR_QUESTION + "Extracting file: B.TXT\n");
    EXPECT_EQ(dir.read("B.TXT"), "second");
    EXPECT_FALSE(dir.exists("A.TXT"));
  }
  {
    cli::ScratchDir dir;
    dir.write(ARCHIVE, archive);
    std::filesystem::create_directory(dir.file("OUT"));
    cli::RunResult r = cli::run(KOBWEX_PATH, {"X", "WORK"}, "B.TXT\nYes\nOUT\\\n", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(command_output(r.out).find("Extracting file: OUT\\B.TXT\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("OUT/B.TXT"), "second");
    EXPECT_FALSE(dir.exists("B.TXT"));
  }
}

// X stops after one entry, unlike D, which takes every match. D.TXT stands first to show that
// entries which do not match are passed over, so "first" means the first match in archive order.
TEST(KobwexExtract, OnlyTheFirstMatchOfAPattern) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("D.TXT", "d") + stored("A.C", "int a;") + stored("B.C", "int b;") +
                         end_mark());
  // With the file name among the arguments X asks nothing, so the empty input is enough and the
  // output has no directory question.
  cli::RunResult r = cli::run(KOBWEX_PATH, {"X", "WORK", "*.c"}, "", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(command_output(r.out), "Extracting file: A.C\n");
  EXPECT_EQ(dir.read("A.C"), "int a;");
  EXPECT_FALSE(dir.exists("B.C"));
  EXPECT_FALSE(dir.exists("D.TXT"));
}

TEST(KobwexExtract, NoMatchingEntry) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("A.TXT", "a") + end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"X", "WORK", "Z.TXT"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(command_output(r.out), "File not found: Z.TXT\n");
  EXPECT_FALSE(dir.exists("A.TXT"));
}

// A.TXT exists already; B.TXT behind it is extracted whatever the answer, so a
// skipped entry's data must have been passed over exactly.
TEST(KobwexExtract, OverwriteQuestion) {
  struct Case {
    // What is typed at the overwrite question. The answer to the directory question is put in
    // front of it below.
    const char* answers;
    bool overwritten;
    // How often the question must appear. For "x\n\nyes\n" that is 3: "x" and the empty line are
    // each asked again, and "yes" settles it.
    int prompts;
  } cases[] = {
      {"y\n", true, 1},
      {"N\n", false, 1},
      {"x\n\nyes\n", true, 3},  // anything but y or n asks again
      {"", false, 1},           // end of input is N, after a new line
  };
  for (const Case& c : cases) {
    cli::ScratchDir dir;
    dir.write(ARCHIVE, stored("A.TXT", "new contents") + stored("B.TXT", "bee") + end_mark());
    dir.write("A.TXT", "old");
    cli::RunResult r = cli::run(KOBWEX_PATH, {"A", "WORK"}, std::string("n\n") + c.answers,
                                dir.path());
    // Keeping the existing file is a choice and no failure, so the status stays 0 even when A.TXT
    // is not extracted.
    EXPECT_EQ(r.status, 0) << c.answers;
    std::string expected = std::string(DIR_QUESTION) +
                           "Extracting file: A.TXT\nWARNING: File A.TXT already exists!" +
                           repeat("  Overwrite it (y/n)? ", c.prompts);
    if (*c.answers == '\0') expected += "\n";
    if (!c.overwritten) expected += "A.TXT not extracted.\n";
    expected += "Extracting file: B.TXT\n";
    EXPECT_EQ(command_output(r.out), expected) << c.answers;
    EXPECT_EQ(dir.read("A.TXT"), c.overwritten ? "new contents" : "old") << c.answers;
    EXPECT_EQ(dir.read("B.TXT"), "bee") << c.answers;
  }
}

TEST(KobwexExtract, FileTakesTheEntryDateAndTime) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("A.TXT", "dated") + end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"X", "WORK", "A.TXT"}, "", dir.path());
  // Fatal on purpose, as is the check of stat below: without the file, the zeroed st would only
  // yield a misleading date from the epoch.
  ASSERT_EQ(r.status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("A.TXT").c_str(), &st), 0);
  std::tm tm {};
  ::localtime_r(&st.st_mtime, &tm);
  // The entry's stamp is taken as local time, since localtime_r converts it back here. The
  // expected values are those stored() gives its entries. tm_year counts from 1900 and tm_mon from
  // 0, hence the additions.
  EXPECT_EQ(tm.tm_year + 1900, 2021);
  EXPECT_EQ(tm.tm_mon + 1, 6);
  EXPECT_EQ(tm.tm_mday, 15);
  EXPECT_EQ(tm.tm_hour, 13);
  EXPECT_EQ(tm.tm_min, 45);
  EXPECT_EQ(tm.tm_sec, 30);
}

TEST(KobwexExtract, DamagedEntryIsWrittenAndStamped) {
  wexfix::Entry e;
  e.name = "A.TXT";
  e.data = "damaged";
  e.crc = 0x1234;
  cli::ScratchDir dir;
  dir.write(ARCHIVE, wexfix::entry(e) + end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"X", "WORK", "A.TXT"}, "", dir.path());
  // X reports the bad checksum but still ends with 0 and keeps the file, whereas T ends with 1 for
  // the same kind of damage.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(command_output(r.out),
            "Extracting file: A.TXT\nWARNING: File A.TXT fails CRC check\n");
  EXPECT_EQ(dir.read("A.TXT"), "damaged");
}

// The output directory takes up to 63 characters with its separator; a path
// that does not fit the 63 characters is refused, and the next entry follows.
TEST(KobwexExtract, OutputPathOverSixtyThreeCharactersIsRefused) {
  cli::ScratchDir dir;
  // With 56 characters used, 7 remain of the 63. ABCDEFGH.TXT has 12 and comes to 68, so it is
  // refused; A.TXT has 5 and comes to 61, so it fits.
  const std::string sub(55, 'D');  // 56 characters with the separator
  std::filesystem::create_directory(dir.file(sub));
  dir.write(ARCHIVE, stored("ABCDEFGH.TXT", "long") + stored("A.TXT", "short") + end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"A", "WORK"}, "y\n" + sub + "\n", dir.path());
  EXPECT_EQ(r.status, 0);
  const std::string out = command_output(r.out);
  EXPECT_NE(out.find("ABCDEFGH.TXT not extracted: output name longer than 63 characters.\n"
                     "Extracting file: " + sub + "\\A.TXT\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(dir.exists(sub + "/ABCDEFGH.TXT"));
  EXPECT_EQ(dir.read(sub + "/A.TXT"), "short");
}

// Names that would lead out of the directory are refused one by one; the good
// entry behind them comes out whole, and nothing lands anywhere else.
TEST(KobwexExtract, HostileNamesAreRefused) {
  // Both separators are tried, each with a leading ".." and as an absolute path, then a drive
  // letter, a ".." in the middle and a ".." at the end.
  const std::vector<std::string> hostile = {
      "..\\EVIL1.TXT", "../EVIL2.TXT", "\\KOBEVIL3", "/KOBEVIL4",
      "C:EVIL5.TXT",   "SUB\\..\\E6",  "X\\..",
  };
  std::string archive;
  for (const std::string& name : hostile) archive += stored(name, "evil " + name);
  archive += stored("OK.TXT", "fine") + end_mark();

  // The names must be refused with an output directory as well as without one, and the message
  // shows the entry name alone, without OUT in front.
  for (bool use_dir : {false, true}) {
    cli::ScratchDir root;
    // The program runs one level below the scratch root. A file that escaped through ".." would
    // land in that root, where the search below still finds it.
    const std::string work = root.file("work");
    std::filesystem::create_directories(work + "/OUT");
    // SUB and X exist so that a path through them could really be opened. Otherwise a missing
    // folder might keep the file from being made and hide a name that was let through.
    std::filesystem::create_directories(work + "/SUB");
    std::filesystem::create_directories(work + "/X");
    {
      // The stream lives in its own block so that it is closed, and its bytes written out, before
      // the program reads the archive.
      std::ofstream o(work + "/" + ARCHIVE, std::ios::binary);
      o << archive;
    }
    cli::RunResult r = cli::run(KOBWEX_PATH, {"A", "WORK"}, use_dir ? "y\nOUT\n" : "n\n", work);
    EXPECT_EQ(r.status, 0);
    const std::string out = command_output(r.out);
    std::string expected;
    for (const std::string& name : hostile)
      expected += name + " not extracted: name leads outside the output directory.\n";
    expected += use_dir ? "Extracting file: OUT\\OK.TXT\n" : "Extracting file: OK.TXT\n";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_EQ(root.read(use_dir ? "work/OUT/OK.TXT" : "work/OK.TXT"), "fine");

    // Everything under the scratch root: the archive, the folders, OK.TXT.
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
      if (e.is_regular_file()) found.push_back(e.path().filename().string());
    EXPECT_EQ(found.size(), 2u) << "only the archive and OK.TXT";
    // The two absolute names would lie outside the scratch tree, so the search above cannot see
    // them and they are looked up directly.
    for (const char* p : {"/KOBEVIL3", "/KOBEVIL4"}) {
      EXPECT_FALSE(std::filesystem::exists(p)) << p;
      std::filesystem::remove(p);  // a failing run leaves nothing behind
    }
  }
}

// An entry named like the archive itself: creating it anew would empty the
// archive while its later entries are still to be read. It is passed over,
// whatever the spelling of the archive on disk or the way it is reached.
TEST(KobwexExtract, EntryNamedLikeTheArchiveIsNotWrittenOverIt) {
  const std::string archive = stored("WORK.WEX", "an older archive") + stored("Z.TXT", "last") + end_mark();
  // The "y" that ends each input is there for an overwrite question that must not come. If the
  // program did ask, the answer would let it write over the archive and the content check would
  // fail. The ".\" row reaches the same file through a typed directory.
  const struct {
    const char* on_disk;
    std::vector<std::string> args;
    const char* input;
    const char* path;
  } cases[] = {
      {"WORK.WEX", {"A", "WORK"}, "n\ny\n", "WORK.WEX"},
      {"work.wex", {"A", "WORK"}, "n\ny\n", "WORK.WEX"},
      {"WORK.WEX", {"A", "WORK"}, "y\n.\\\ny\n", ".\\WORK.WEX"},
      {"WORK.WEX", {"X", "WORK", "W*.*"}, "y\n", "WORK.WEX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.on_disk) + " " + c.input);
    cli::ScratchDir dir;
    dir.write(c.on_disk, archive);
    cli::RunResult r = cli::run(KOBWEX_PATH, c.args, c.input, dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string out = command_output(r.out);
    EXPECT_NE(out.find(std::string("Extracting file: ") + c.path +
                       "\nWORK.WEX not extracted: it is the archive being read.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Overwrite"), std::string::npos) << out;
    EXPECT_EQ(dir.read(c.on_disk), archive);
    // Only A goes on to Z.TXT. X has used up its single match on the entry it passed over.
    if (c.args[0] == "A") {
      EXPECT_EQ(dir.read("Z.TXT"), "last");
    }
  }
}

// An extracted file that cannot be written whole stops the program instead of
// leaving a short file that looks extracted.
TEST(KobwexExtract, WriteFailureStopsTheProgram) {
  // The test itself writes the archive before the limit applies, so only the program's own output
  // is held back. The signal is ignored because that setting survives exec, and exec also makes
  // the status the program's own. The path after the script text becomes $0.
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("B.TXT", std::string(8192, 'b')) + end_mark());
  cli::RunResult r = cli::run("/bin/sh",
                              {"-c", "ulimit -f 4; trap '' XFSZ; exec \"$0\" X WORK B.TXT",
                               KOBWEX_PATH},
                              "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nABORT: Write fail (disk full?) "), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- D

TEST(KobwexDelete, PatternDeletesEveryMatchingEntry) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("A.C", "int a;") + stored("D.TXT", "d") + stored("B.C", "int b;") +
                         end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "*.C"}, "", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(command_output(r.out), "Deleting file: A.C\nDeleting file: B.C\n");
  // The kept entry must be the same bytes as before, with exactly one end mark after it.
  EXPECT_EQ(dir.read(ARCHIVE), stored("D.TXT", "d") + end_mark());
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

TEST(KobwexDelete, EveryEntryLeavesOnlyTheEndMark) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("A.TXT", "a") + stored("B.TXT", "b") + end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "*.*"}, "", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(command_output(r.out), "Deleting file: A.TXT\nDeleting file: B.TXT\n");
  // An archive emptied this way stays on disk as a valid empty archive and is not removed.
  EXPECT_EQ(dir.read(ARCHIVE), end_mark());
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

// The archive is written anew even when nothing matches, so this compares every kept entry byte
// for byte. The packed data must be copied as it is, not unpacked and packed again.
TEST(KobwexDelete, NoMatchKeepsTheEntries) {
  const std::string archive = sample_archive();
  cli::ScratchDir dir;
  dir.write(ARCHIVE, archive);
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "Z.TXT"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(command_output(r.out), "File not found: Z.TXT\n");
  // The code-1 entry G.TXT comes back with a full header as code 2.
  std::string expected;
  for (const Sample& s : samples())
    expected += coded(s.stowage == 1 ? 2 : s.stowage, s.name, s.data, s.content);
  EXPECT_EQ(dir.read(ARCHIVE), expected + end_mark());
}

// The pattern matches whatever the case of the stored name, and the upper-cased spelling appears
// both in the message and in the rewritten header.
TEST(KobwexDelete, KeptNamesComeBackUpperCased) {
  cli::ScratchDir dir;
  dir.write(ARCHIVE, stored("keep.txt", "k") + stored("drop.txt", "d") + end_mark());
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "drop.txt"}, "", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(command_output(r.out), "Deleting file: DROP.TXT\n");
  EXPECT_EQ(dir.read(ARCHIVE), stored("KEEP.TXT", "k") + end_mark());
}

// D makes the missing archive before it looks for the name. The run therefore fails with 1 and
// still leaves a valid, empty archive behind.
TEST(KobwexDelete, MissingArchiveIsCreatedEmpty) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBWEX_PATH, {"D", "WORK", "X.TXT"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(command_output(r.out), "Creating new archive: WORK.WEX\nFile not found: X.TXT\n");
  EXPECT_EQ(dir.read(ARCHIVE), end_mark());
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

// A write that fails while the new archive is written stops the program; the
// incomplete new archive is removed and the previous one is back under its name.
TEST(KobwexDelete, WriteFailureLeavesThePreviousArchive) {
  cli::ScratchDir dir;
  // B.TXT is the entry that is kept, so its 8192 bytes must be copied to the new archive and run
  // into the limit. Deleting B.TXT instead would leave too little to write for the failure to
  // occur.
  const std::string big(8192, 'b');
  const std::string archive = stored("A.TXT", "a") + stored("B.TXT", big) + end_mark();
  dir.write(ARCHIVE, archive);
  // Files of this process may not grow past 4 KiB; the write then fails with
  // EFBIG instead of raising SIGXFSZ.
  cli::RunResult r = cli::run("/bin/sh",
                              {"-c", "ulimit -f 4; trap '' XFSZ; exec \"$0\" D WORK A.TXT",
                               KOBWEX_PATH},
                              "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nABORT: WORK.WEX : Write fail (disk full?)"
                   "\nThe previous archive is back as WORK.WEX, unchanged.\n");
  EXPECT_EQ(dir.read(ARCHIVE), archive);
  EXPECT_FALSE(dir.exists("WORK.BAK"));
}

}  // namespace
