// The archiver's start-up, prompt, listing and fatal stops, run as a program
// in a scratch directory with piped input: exact output, errors and status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

using wexfix::end_mark;
using wexfix::Entry;
using wexfix::stored;

// Tests compare standard output whole, so every byte of this box, the blank line after it
// included, has to match what the program prints. start() puts it in front of the line that names
// the archive. Runs that refuse their command, and the Z runs below, expect no box at all.
const std::string BANNER =
    "╔════════════════════════════════════════════════════════════╗\n"
    "║  KOBWEX 1.0: KOB version of WEX, compatible with WEX 4.3   ║\n"
    "║  Lists, tests, extracts, deletes and adds archive entries, ║\n"
    "║  stored, packed, squeezed or crunched, whichever is least. ║\n"
    "║  Type ? at the prompt for the commands, q to quit.         ║\n"
    "╚════════════════════════════════════════════════════════════╝\n"
    "\n";

const std::string OPTIONS =
    "╔═════════════════════════════════════════╗\n"
    "║ Options:                                ║\n"
    "║    a   = extract ALL files              ║\n"
    "║    d   = delete files from archive      ║\n"
    "║    l   = list files in archive          ║\n"
    "║    n   = new archive                    ║\n"
    "║    q   = quit                           ║\n"
    "║    t   = test archive integrity         ║\n"
    "║    u   = add/update files to/in archive ║\n"
    "║    x   = extract ONE file               ║\n"
    "╚═════════════════════════════════════════╝\n"
    "\n";

// Expected as soon as a listing starts, even for an empty or a missing archive. The rows in the
// listing tests are spaced by hand to fit these columns.
const std::string HEADING =
    "Name          Length    Stowage    SF   Size now  Date       Time    CRC\n"
    "============  ========  ========  ====  ========  =========  ======  ====\n";

// Takes the name as the program shows it, extension added and case settled, and not as the test
// passed it in.
std::string start(const std::string& archive) {
  return BANNER + "WEX> Processing archive: " + archive + "\n";
}
// The newline in front belongs to the prompt, and none follows it. Piped input is not echoed, so
// the next output comes straight after the colon and blank.
std::string prompt(const std::string& archive) {
  return "\nWEX[" + archive + "]> Enter command (? for options): ";
}

// With the default empty input, the first question or prompt a run reaches meets end of input at
// once.
cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input = "") {
  return cli::run(KOBWEX_PATH, args, input, dir.path());
}

// ---------------------------------------------------------------- start-up

TEST(KobwexStartUp, NoArgumentsAsksForTheArchive) {
  cli::ScratchDir dir;
  cli::RunResult r = kobwex(dir, {}, "work\nq\n");
  // A name typed at the question keeps its case and gains the extension, work to work.WEX, while
  // the same name on the command line is shown as WORK.WEX. The question is printed before the
  // banner.
  EXPECT_EQ(r.out, "Enter Archive file name: " + start("work.WEX") + prompt("work.WEX"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(KobwexStartUp, EmptyArchiveAnswerGivesDotWex) {
  cli::ScratchDir dir;
  cli::RunResult r = kobwex(dir, {}, "\nq\n");
  EXPECT_EQ(r.out, "Enter Archive file name: " + start(".WEX") + prompt(".WEX"));
  EXPECT_EQ(r.status, 0);
}

TEST(KobwexStartUp, QuitFromTheCommandLine) {
  cli::ScratchDir dir;
  cli::RunResult r = kobwex(dir, {"Q", "work"});
  EXPECT_EQ(r.out, start("WORK.WEX"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Naming an archive that does not exist must not create it when the command is only to quit.
  EXPECT_FALSE(dir.exists("WORK.WEX"));
}

TEST(KobwexStartUp, CommandAloneAsksForTheArchiveThenRunsIt) {
  cli::ScratchDir dir;
  // The file is upper case and the typed name is not. A missing archive would abort, so the
  // heading with status 0 shows that the name was matched without regard to case.
  dir.write("WORK.WEX", end_mark());
  cli::RunResult r = kobwex(dir, {"l"}, "work\n");
  // The last newline is the program's own, written when input ends at the prompt. Runs that are
  // given q do not have it.
  EXPECT_EQ(r.out, "Enter Archive file name: " + start("work.WEX") + HEADING + prompt("work.WEX") + "\n");
  EXPECT_EQ(r.status, 0);
}

// A first argument that is not one command letter is refused before anything
// is asked or done: a word is never taken by its first letter.
TEST(KobwexStartUp, WordsAndUnknownLettersAreRefused) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", end_mark());
  dir.write("NOTES.TXT", "notes");
  const struct {
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {{"LIST", "WORK"}, "LIST"},
      {{"add", "WORK", "NOTES.TXT"}, "ADD"},        // would extract every entry
      {{"display", "WORK", "NOTES.TXT"}, "DISPLAY"}, // would delete
      {{"c", "WORK", "NOTES.TXT"}, "C"},
      {{"k", "WORK"}, "K"},
  };
  // All cases share one directory, so the two reads after the loop show that no refused command
  // touched the archive or the file beside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // The q would end a run that went on to the prompt. Empty output shows that none got that far,
    // and not even the banner is printed.
    cli::RunResult r = kobwex(dir, c.args, "q\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Unknown command: ") + c.shown +
                         " (a command is one letter of the options box, or Z; kobwex --help)\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(dir.read("WORK.WEX"), end_mark());
  EXPECT_EQ(dir.read("NOTES.TXT"), "notes");
  // At the prompt a leading blank, an empty line and an unknown letter are invalid.
  cli::RunResult r = kobwex(dir, {}, "WORK\n l\n\nk\nq\n");
  // Three of the lines sent are invalid: " l", the empty line and "k". Each gives the message and
  // a fresh prompt, hence three copies before q ends the run.
  const std::string invalid = "WEX> Invalid option\n" + prompt("WORK.WEX");
  EXPECT_EQ(r.out, "Enter Archive file name: " + start("WORK.WEX") + prompt("WORK.WEX") + invalid +
                       invalid + invalid);
}

TEST(KobwexStartUp, ArgumentsSplitAtBlanksAndUpperCased) {
  cli::ScratchDir dir;
  // One argument holds both the command and the name. It splits at the two blanks into q and
  // sub\work.dat, and the name keeps its own extension, so no .WEX is added.
  cli::RunResult r = kobwex(dir, {"q  sub\\work.dat"});
  EXPECT_EQ(r.out, start("SUB\\WORK.DAT"));
}

TEST(KobwexPrompt, OptionsNewArchiveAndLowerCaseLetters) {
  cli::ScratchDir dir;
  dir.write("OTHER.WEX", end_mark());
  cli::RunResult r = kobwex(dir, {"?", "work"}, "n\nother\nl\nQ\n");
  // The n command changes the archive without a second banner or "Processing archive" line; only
  // the prompt shows the new name. The heading comes from OTHER.WEX, since WORK.WEX does not exist
  // and listing it would abort.
  EXPECT_EQ(r.out, start("WORK.WEX") + OPTIONS + prompt("WORK.WEX") + "Enter Archive file name: " +
                       prompt("other.WEX") + HEADING + prompt("other.WEX"));
  EXPECT_EQ(r.status, 0);
}

TEST(KobwexPrompt, EndOfInputAtThePromptQuits) {
  cli::ScratchDir dir;
  cli::RunResult r = kobwex(dir, {}, "WORK\n");
  EXPECT_EQ(r.out, "Enter Archive file name: " + start("WORK.WEX") + prompt("WORK.WEX") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(KobwexPrompt, EndOfInputWhereANameIsAwaitedEnds) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, "", "Enter Archive file name: ", "\nABORT: End of input while waiting for the archive name\n"},
      {{"U", "WORK"}, "", start("WORK.WEX") + "Enter filename: ",
       "\nABORT: End of input while waiting for a file name\n"},
      {{"X", "WORK"}, "f.txt\ny\n",
       start("WORK.WEX") + "Enter filename: WEX> Output to another drive/directory (Y/N)? \n"
                           "\nWEX> Enter drive/directory: ",
       "\nABORT: End of input while waiting for a drive/directory\n"},
  };
  // The third case answers two questions and runs dry at the next one, so its output holds all
  // three. End of input is an error here, unlike at the command prompt, where it quits with status
  // 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    cli::ScratchDir dir;
    cli::RunResult r = kobwex(dir, c.args, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    // U may create an archive, but not before it has a file name to add.
    EXPECT_FALSE(dir.exists("WORK.WEX"));
  }
}

TEST(KobwexPrompt, NamesLongerThanTheirBuffersAreRefused) {
  cli::ScratchDir dir;
  const std::string long_archive(100, 'A');
  // At 100 characters the name is one over the limit. It is refused once as an argument and once
  // as an answer, then short is taken and the waiting q runs, so no prompt appears.
  cli::RunResult r = kobwex(dir, {"q", long_archive}, long_archive + "\nshort\n");
  const std::string refusal =
      "WEX> Name too long: an archive name holds at most 99 characters.\n";
  EXPECT_EQ(r.out, refusal + "Enter Archive file name: " + refusal + "Enter Archive file name: " +
                       start("short.WEX"));
  EXPECT_EQ(r.status, 1);  // the names refused count as failures

  // Twenty letters, one over the limit. The name is asked for again, and the empty input then ends
  // the run.
  cli::RunResult f = kobwex(dir, {"x", "work", "ABCDEFGHIJKLMNOPQRST"}, "");
  EXPECT_EQ(f.out, start("WORK.WEX") +
                       "WEX> Name too long: a file name holds at most 19 characters.\n"
                       "Enter filename: ");
  EXPECT_EQ(f.status, 1);
  EXPECT_FALSE(dir.exists("WORK.WEX"));
}

// ---------------------------------------------------------------- listing

TEST(KobwexListing, CraftedEntries) {
  cli::ScratchDir dir;
  // Length is set apart from the data, so an entry can claim any ratio. The checksums are made up
  // too: a listing that ends with status 0 has not checked the data against them.
  auto make = [](const char* name, unsigned char code, std::string data, int64_t length,
                 uint16_t date, uint16_t time, uint16_t crc) {
    Entry e;
    e.stowage = code;
    e.name = name;
    e.data = std::move(data);
    e.file_length = length;
    e.date = date;
    e.time = time;
    e.crc = crc;
    return wexfix::entry(e);
  };
  // Dates are packed as years since 1980 from bit 9, month from bit 5 and day below. So 6, 3, 12
  // is 12 Mar 86, and 20, 1, 1 is 1 Jan 00, with a two-digit year.
  const uint16_t d86 = (6 << 9) | (3 << 5) | 12, d2000 = (20 << 9) | (1 << 5) | 1;
  dir.write("WORK.WEX",
            make("MIDNIGHT", 2, "abc", 3, d86, 0, 0x1a2b) +
                make("NOON.TXT", 3, std::string(2, 'x'), 3, d86, (12 << 11) | (7 << 5), 0xbeef) +
                make("LATE.TXT", 4, std::string(104, 'y'), 100, d2000, (23 << 11) | (59 << 5), 1) +
                stored("OLD.TXT", "short header", 1) + end_mark());
  cli::RunResult r = kobwex(dir, {"L", "WORK"});
  // SF is the saving in percent and goes negative when the data grew: 104 bytes for 100 gives -4%.
  // For 2 bytes of 3 the expected 34% is 100 less 66, the quotient 200/3 cut down and not rounded.
  EXPECT_EQ(r.out,
            start("WORK.WEX") + HEADING +
                "MIDNIGHT             3     --       0%         3  12 Mar 86   0:00a  1a2b\n"
                "NOON.TXT             3   Packed    34%         2  12 Mar 86  12:07a  beef\n"
                "LATE.TXT           100  Squeezed   -4%       104   1 Jan 00  11:59p  0001\n"
                "OLD.TXT             12     --       0%        12  15 Jun 21   1:45p  " +
                [] {
                  char crc[8];
                  // Four hex digits padded with zeros, as in the 0001 of the row above.
                  std::snprintf(crc, sizeof crc, "%04x", wexfix::crc16("short header"));
                  return std::string(crc);
                }() +
                "\n" + prompt("WORK.WEX") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(KobwexListing, EmptyArchivesAndAnEntryEndingTheFile) {
  cli::ScratchDir dir;
  // An archive of no bytes lists like one that holds just the end mark.
  for (const std::string& bytes : {end_mark(), std::string()}) {
    dir.write("WORK.WEX", bytes);
    EXPECT_EQ(kobwex(dir, {"L", "WORK"}, "q\n").out, start("WORK.WEX") + HEADING + prompt("WORK.WEX"));
  }
  // A file that stops exactly behind an entry is accepted. One that stops inside a header is a
  // length error, as the fatal cases below show.
  dir.write("WORK.WEX", stored("A", "x"));  // no end mark
  cli::RunResult r = kobwex(dir, {"L", "WORK"}, "q\n");
  EXPECT_EQ(r.out, start("WORK.WEX") + HEADING +
                       "A                    1     --       0%         1  15 Jun 21   1:45p  " +
                       [] {
                         char crc[8];
                         std::snprintf(crc, sizeof crc, "%04x", wexfix::crc16("x"));
                         return std::string(crc);
                       }() +
                       "\n" + prompt("WORK.WEX"));
  EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------- fatal stops

TEST(KobwexFatal, DamagedOrMissingArchives) {
  // Stray bytes are judged by where they stand. Eleven before the first entry mean the file is no
  // archive, even with a sound entry behind them; three after an entry are a length error, and
  // that entry has been listed by then.
  const std::string entry = stored("A.TXT", "hello");
  const struct {
    const char* what;
    bool present;
    std::string bytes;
    std::string err;
    std::string listed;
  } cases[] = {
      {"missing archive", false, "", "\nABORT: Cannot read archive:  WORK.WEX: No such file or directory\n", ""},
      {"eleven stray bytes", true, std::string(11, 'x') + entry, "\nABORT: WORK.WEX  is not an archive\n", ""},
      {"stray bytes then end of file", true, entry + "abc", "\nABORT: WORK.WEX : Archive length error\n",
       "A.TXT                5     --       0%         5  15 Jun 21   1:45p  "},
      {"file ends inside a header", true, entry.substr(0, 12), "\nABORT: WORK.WEX : Archive length error\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    if (c.present) dir.write("WORK.WEX", c.bytes);
    cli::RunResult r = kobwex(dir, {"L", "WORK"}, "q\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    // Only the start is compared, because the row in listed stops before its checksum. If the
    // output is shorter, substr returns what there is and the comparison fails.
    EXPECT_EQ(r.out.substr(0, (start("WORK.WEX") + HEADING + c.listed).size()),
              start("WORK.WEX") + HEADING + c.listed);
    // The q in the input must stay unread: a fatal stop ends the run without going back to the
    // prompt.
    EXPECT_EQ(r.out.find("Enter command"), std::string::npos);
  }
}

TEST(KobwexFatal, CodeSevenNeedsANewerVersion) {
  cli::ScratchDir dir;
  Entry e;
  e.stowage = 7;
  e.name = "NEW.XYZ";
  // The entry in front is still listed, so the stop comes only when the header with code 7 is
  // reached. The message goes to standard output and standard error stays empty.
  dir.write("WORK.WEX", stored("A", "a") + wexfix::entry(e) + end_mark());
  cli::RunResult r = kobwex(dir, {"L", "WORK"}, "q\n");
  EXPECT_EQ(r.out, start("WORK.WEX") + HEADING +
                       "A                    1     --       0%         1  15 Jun 21   1:45p  " +
                       [] {
                         char crc[8];
                         std::snprintf(crc, sizeof crc, "%04x", wexfix::crc16("a"));
                         return std::string(crc);
                       }() +
                       "\nCan't handle file NEW.XYZ in archive WORK.WEX\n"
                       "I think you need a newer version of WEX.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST(KobwexFatal, BackupQuestion) {
  const std::string archive = stored("A.TXT", "old") + end_mark();
  const std::string backup = "previous";
  const struct {
    const char* input;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"x\nn\n", "WARNING: Backup copy WORK.BAK exists!  Delete it (y/n)?   Delete it (y/n)? ",
       "\nABORT: WORK.WEX : Old backup not deleted\n", 1},
      {"", "WARNING: Backup copy WORK.BAK exists!  Delete it (y/n)? \n",
       "\nABORT: WORK.WEX : Old backup not deleted\n", 1},
      {"Y\n", "WARNING: Backup copy WORK.BAK exists!  Delete it (y/n)? Updating existing file: A.TXT "
               "  analyzing, storing, done.\n", "", 0},
  };
  // An answer other than y or n repeats the question, and end of input counts as no.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", archive);
    dir.write("WORK.BAK", backup);
    dir.write("A.TXT", "old");
    cli::RunResult r = kobwex(dir, {"z", "work", "a.txt"}, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    // Only the size is compared. A.TXT holds the same three bytes on disk as in the archive, so
    // the size stays the same whether the update was refused or done.
    EXPECT_EQ(dir.read("WORK.WEX").size(), archive.size());
    // Status 1 marks the refused runs, which keep the old backup. The run that was allowed to
    // delete it leaves no WORK.BAK behind.
    EXPECT_EQ(dir.exists("WORK.BAK"), c.status == 1);
    if (c.status == 1) {
      EXPECT_EQ(dir.read("WORK.BAK"), backup);
    }
  }
}

}  // namespace
