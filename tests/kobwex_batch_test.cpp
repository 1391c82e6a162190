// The archiver's batch runs: one command of the command line carried out, no
// banner, no prompt, no answer read; the command's own output on standard
// output, every other message on standard error; answers, output folder and
// restored bytes given as options; L as JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"
#include "tests/kobwex_session.h"

namespace {

using wexfix::end_mark;
using wexfix::stored;

// Printed by L ahead of its entries. The listing is compared byte for byte, so a changed blank or
// column width here breaks the L case below.
const std::string HEADING =
    "Name          Length    Stowage    SF   Size now  Date       Time    CRC\n"
    "============  ========  ========  ====  ========  =========  ======  ====\n";

// Runs the built program with the scratch folder as its working directory, so bare names such as
// "work" are looked up there and whatever it writes can be checked through dir. The input is the
// whole of standard input, empty unless a test supplies answers.
cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input = "") {
  return cli::run(KOBWEX_PATH, args, input, dir.path());
}

// Gives the same bytes at every call, so a test can write the archive with one call and compare
// the file with a fresh one afterwards. The contents are 6 and 5 bytes long, the lengths the L
// case expects.
std::string two_entries() { return stored("A.TXT", "alpha\n") + stored("B.TXT", "beta\n") + end_mark(); }

TEST(KobwexBatch, OutputOfTheCommandAloneOnStandardOutput) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", two_entries());
  // Each row holds the complete expected output on both streams. L and T report on standard
  // output, while a name that is not in the archive is a message and goes to standard error.
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-b", "l", "work"}, HEADING +
           "A.TXT                6     --       0%         6  15 Jun 21   1:45p  " +
           [] {
             // Four hex digits and the closing NUL fill the five bytes. The check value is
             // computed from the content, so the expected line follows if the text is changed in
             // both places.
             char crc[5];
             std::snprintf(crc, sizeof crc, "%04x", wexfix::crc16("alpha\n"));
             return std::string(crc);
           }() + "\nB.TXT                5     --       0%         5  15 Jun 21   1:45p  " +
           [] {
             char crc[5];
             std::snprintf(crc, sizeof crc, "%04x", wexfix::crc16("beta\n"));
             return std::string(crc);
           }() + "\n",
       ""},
      {{"-b", "t", "work"}, "File A.TXT is okay\nFile B.TXT is okay\n0 error(s) detected\n", ""},
      {{"-b", "x", "work", "nothing.txt"}, "", "File not found: NOTHING.TXT\n"},
      {{"-b", "q", "work"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // An answer waiting on standard input is never read as a command or answer.
    cli::RunResult r = kobwex(dir, c.args, "l\ny\n");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // The expected status comes from the expected messages: only the X row has one, so it alone
    // ends with 1, while Q ends with 0.
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
  }
  // Checked once after all four rows, since they share one folder and none may change the archive.
  EXPECT_EQ(dir.read("WORK.WEX"), two_entries());
}

TEST(KobwexBatch, MissingOrMisplacedArgumentsAreUsageErrors) {
  // The rows cover a missing command, missing operands, a command that only the prompt has,
  // options given to the wrong command, options without a value or with a bad one, and two options
  // that exclude each other.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-b"}, "kobwex: a batch run needs a command (kobwex --help)\n"},
      {{"-b", "l"}, "kobwex: L needs an archive name (kobwex --help)\n"},
      {{"-o", "x", "work"}, "kobwex: X needs a file name or pattern (kobwex --help)\n"},
      {{"-b", "d", "work"}, "kobwex: D needs a file name or pattern (kobwex --help)\n"},
      {{"-b", "z", "work"}, "kobwex: Z needs a file name or pattern (kobwex --help)\n"},
      {{"-b", "n", "work"}, "kobwex: N is a command of the prompt (kobwex --help)\n"},
      {{"-p", "l", "work"}, "kobwex: -p goes with A or X (kobwex --help)\n"},
      {{"-d", "out", "t", "work"}, "kobwex: -d goes with A or X (kobwex --help)\n"},
      {{"--json", "t", "work"}, "kobwex: --json goes with L (kobwex --help)\n"},
      {{"-d"}, "kobwex: -d needs a value: -d FOLDER (kobwex --help shows the usage)\n"},
      {{"--codepage"},
       "kobwex: --codepage needs a value: --codepage 437, 850 or 866 (kobwex --help shows the "
       "usage)\n"},
      {{"--codepage", "1252", "l", "work"},
       "kobwex: --codepage 1252: no such code page; it is 437, 850 or 866 (kobwex --help shows "
       "the usage)\n"},
      {{"-p", "-d", "out", "x", "work", "a.txt"},
       "kobwex: -p and -d do not go together: -p writes to standard output (kobwex --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", two_entries());
    // The waiting line would serve as the file name that X, D and Z lack; a run that prompted for
    // it would not end with just the usage message.
    cli::RunResult r = kobwex(dir, c.args, "a.txt\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    // Two rows name the folder "out" with -d. It must not appear, because the arguments are
    // checked before any folder is made.
    EXPECT_FALSE(dir.exists("out"));
  }
}

// -o overwrites; -n, and a batch run without either, leaves the file and fails.
TEST(KobwexBatch, OverwriteAnswers) {
  // The row with -b has neither answer option and shows the default, which is the same as -n down
  // to the "(-n)" in the echoed answer.
  const struct {
    const char* option;
    bool overwritten;
  } cases[] = {{"-o", true}, {"-n", false}, {"-b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", two_entries());
    dir.write("A.TXT", "mine\n");
    // The "y" on standard input contradicts the -n and -b rows, so reading it would overwrite the
    // file and fail them.
    cli::RunResult r = kobwex(dir, {c.option, "x", "work", "a.txt", "b.txt"}, "y\n");
    EXPECT_EQ(r.out, "");
    const std::string question = "WARNING: File A.TXT already exists!  Overwrite it (y/n)? ";
    // The question is still printed, followed by the answer and the option it came from. B.TXT
    // comes after the refusal: one file left alone does not stop the run, it only turns the status
    // to 1.
    EXPECT_EQ(r.err, "Extracting file: A.TXT\n" + question +
                         (c.overwritten ? "y (-o)\n" : "n (-n)\nA.TXT not extracted.\n") +
                         "Extracting file: B.TXT\n");
    EXPECT_EQ(dir.read("A.TXT"), c.overwritten ? "alpha\n" : "mine\n");
    EXPECT_EQ(dir.read("B.TXT"), "beta\n");
    EXPECT_EQ(r.status, c.overwritten ? 0 : 1);
  }
}

// No option answers the question about an old backup: the run stops and names
// it, the archive and the backup as they were.
TEST(KobwexBatch, AnOldBackupStopsTheRun) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", two_entries());
  dir.write("WORK.BAK", "older");
  dir.write("C.TXT", "gamma\n");
  // Neither -o nor the "y" on standard input may count as consent to delete the backup; -o answers
  // only for files being extracted.
  cli::RunResult r = kobwex(dir, {"-o", "u", "work", "c.txt"}, "y\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "WARNING: Backup copy WORK.BAK exists!  Delete it (y/n)? \n"
                   "\nABORT: WORK.WEX : Old backup not deleted\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("WORK.WEX"), two_entries());
  EXPECT_EQ(dir.read("WORK.BAK"), "older");
}

// A extracts every entry matching a pattern, X the first match of each name.
TEST(KobwexBatch, PatternsOfAAndX) {
  // A.C is there twice with different contents, so the output shows which of the two was restored
  // and in what order.
  const std::string archive = stored("A.C", "a1") + stored("B.C", "b") + stored("A.H", "h") +
                              stored("A.C", "a2") + end_mark();
  // Output follows the archive's order, not that of the patterns, and an entry goes out once
  // however many patterns match it. With X, "*.h" finds A.H and "*.c" the first A.C, which "a.c"
  // then matches again: "a1h", although "*.h" was given first.
  const struct {
    std::vector<std::string> args;
    std::string restored;
  } cases[] = {
      {{"-p", "a", "work"}, "a1bha2"},
      {{"-p", "a", "work", "*.c"}, "a1ba2"},
      {{"-p", "a", "work", "a.*", "*.c"}, "a1bha2"},
      {{"-p", "x", "work", "*.c"}, "a1"},
      {{"-p", "x", "work", "*.h", "*.c", "a.c"}, "a1h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restored);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", archive);
    cli::RunResult r = kobwex(dir, c.args);
    EXPECT_EQ(r.out, c.restored);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// -p restores every stowage byte for byte, in archive order, and nothing else
// goes to standard output; a failing check sets status 1 with its warning on
// standard error while the bytes still go out.
TEST(KobwexBatch, RestoredBytesOfEveryStowageToStandardOutput) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", kobwex_session::sample_archive());
  cli::RunResult r = kobwex(dir, {"-p", "a", "work"});
  std::string all;
  // The expected output is the plain contents joined in the order of the samples, with no
  // separator or file name between them.
  for (const auto& s : kobwex_session::samples()) all += s.content;
  EXPECT_EQ(r.out, all);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Each sample is also extracted alone by name, so a failure is pinned to one entry and cannot
  // come from its neighbours.
  for (const auto& s : kobwex_session::samples()) {
    SCOPED_TRACE(s.name);
    cli::RunResult one = kobwex(dir, {"-p", "x", "work", s.name});
    EXPECT_EQ(one.out, s.content);
    EXPECT_EQ(one.status, 0);
  }
  EXPECT_FALSE(dir.exists("A.TXT"));

  wexfix::Entry bad;
  bad.name = "BAD.TXT";
  bad.data = "damaged";
  // Set by hand rather than computed from the data, so that the check fails while the entry is
  // otherwise well formed.
  bad.crc = 0x1234;
  dir.write("WORK.WEX", wexfix::entry(bad) + stored("GOOD.TXT", "good") + end_mark());
  cli::RunResult d = kobwex(dir, {"-p", "a", "work"});
  // The damaged entry goes out whole and the good one still follows it.
  EXPECT_EQ(d.out, "damagedgood");
  EXPECT_EQ(d.err, "WARNING: File BAD.TXT fails CRC check\n");
  EXPECT_EQ(d.status, 1);
}

// -d: the output folder, made when missing, of any length the system takes.
TEST(KobwexBatch, OutputFolderOption) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", two_entries());
  // The folder alone is 4 + 70 + 5 = 79 characters, past the 63 that a path given at the prompt
  // may have. None of its three levels exists beforehand.
  const std::string deep = "out/" + std::string(70, 'f') + "/here";
  cli::RunResult r = kobwex(dir, {"-d", deep, "a", "work"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Extracting file: " + deep + "/A.TXT\nExtracting file: " + deep + "/B.TXT\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(deep + "/A.TXT"), "alpha\n");
  EXPECT_EQ(dir.read(deep + "/B.TXT"), "beta\n");
  EXPECT_FALSE(dir.exists("A.TXT"));
}

// The output path of the prompt's folder holds 63 characters: one more is
// refused, never written under a cut name.
TEST(KobwexBatch, PromptedOutputPathOfSixtyFourIsRefused) {
  for (const size_t length : {63u, 64u}) {
    SCOPED_TRACE(length);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", two_entries());
    // One character goes to the separator and five to "A.TXT": 63 leaves a folder name of 57
    // letters, 64 one of 58.
    const std::string folder(length - 1 - 5, 'd');  // folder, "\", A.TXT
    // Run without -b, so standard input is read as answers: the file name, yes to another folder,
    // the folder, then Q to leave the prompt.
    cli::RunResult r = kobwex(dir, {"X", "WORK"}, "a.txt\ny\n" + folder + "\nq\n");
    if (length == 63) {
      EXPECT_EQ(dir.read(folder + "/A.TXT"), "alpha\n");
      EXPECT_EQ(r.status, 0);
    } else {
      // Looked for in standard output, where a prompted run writes its messages, and only as a
      // part, since the prompts are there too.
      EXPECT_NE(r.out.find("A.TXT not extracted: output name longer than 63 characters.\n"),
                std::string::npos)
          << r.out;
      // The refusal comes before the folder is created, so nothing is left behind. The failure is
      // remembered until Q and sets the exit status.
      EXPECT_FALSE(dir.exists(folder));
      EXPECT_EQ(r.status, 1);
    }
  }
}

// Tabs split the command line's arguments as blanks do.
TEST(KobwexBatch, TabsSplitArguments) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", two_entries());
  // The command and its names arrive as a single argument, which the program itself must split at
  // the tabs into four.
  cli::RunResult r = kobwex(dir, {"-p", "x\twork\ta.txt\tb.txt"});
  EXPECT_EQ(r.out, "alpha\nbeta\n");
  EXPECT_EQ(r.status, 0);
}

TEST(KobwexBatch, JsonListing) {
  cli::ScratchDir dir;
  wexfix::Entry odd;
  odd.stowage = 4;
  // A quote, a backslash and a control byte each need escaping in JSON. The byte 0x82 is é in code
  // page 437 and must come out as UTF-8, C3 A9.
  odd.name = "Q\"\\\x01.\x82";
  odd.data = wexfix::hex("01 00 BE FF FF FE 02");
  // The check value and the length describe the restored content, one byte, not the seven stored
  // bytes. The savings factor is therefore 100 - 700 = -600, which shows that it may be negative.
  odd.crc = wexfix::crc16("A");
  odd.file_length = 1;
  // DOS date word: years since 1980 from bit 9 up, the month from bit 5, the day in the low five
  // bits.
  odd.date = ((1999 - 1980) << 9) | (12 << 5) | 31;
  // DOS time counts seconds in twos, so 29 is listed as 58.
  odd.time = (23 << 11) | (59 << 5) | 29;
  // Kept apart because its size, header included, is the offset expected for the second entry.
  const std::string first = stored("A.TXT", "alpha\n", 1);
  dir.write("WORK.WEX", first + wexfix::entry(odd) + end_mark());
  cli::RunResult r = kobwex(dir, {"--json", "l", "work"});
  char crc[5];
  std::snprintf(crc, sizeof crc, "%04x", wexfix::crc16("alpha\n"));
  // The archive is reported under the name found, WORK.WEX, though "work" was asked for.
  EXPECT_EQ(r.out,
            std::string("{\"archive\": \"WORK.WEX\", \"entries\": [\n"
                        "    {\"name\": \"A.TXT\", \"stowage\": 1, \"method\": \"stored\", \"length\": 6, "
                        "\"stored_size\": 6, \"savings_factor\": 0, \"date\": \"2021-06-15T13:45:30\", "
                        "\"crc\": \"") + crc + "\", \"offset\": 0},\n"
                        "    {\"name\": \"Q\\\"\\\\\\u0001.\xC3\xA9\", \"stowage\": 4, \"method\": "
                        "\"squeezed\", \"length\": 1, \"stored_size\": 7, \"savings_factor\": -600, "
                        "\"date\": \"1999-12-31T23:59:58\", \"crc\": \"" + [] {
                          char c[5];
                          std::snprintf(c, sizeof c, "%04x", wexfix::crc16("A"));
                          return std::string(c);
                        }() + "\", \"offset\": " + std::to_string(first.size()) + "}\n]}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // An archive of just the end mark is valid and gives an empty array on the same line, with
  // status and messages not checked here.
  dir.write("WORK.WEX", end_mark());
  EXPECT_EQ(kobwex(dir, {"--json", "l", "work"}).out, "{\"archive\": \"WORK.WEX\", \"entries\": []}\n");
}

}  // namespace
