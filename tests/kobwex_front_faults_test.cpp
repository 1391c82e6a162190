// Faults of the command line found by trying it as a hostile user would: a
// listing cut by a damaged archive, patterns that no entry can match, option
// values refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

using wexfix::end_mark;
using wexfix::stored;

// The archiver in a UTF-8 locale, whatever the test's own environment.
cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input = "") {
  std::vector<std::string> all = {"LC_ALL=C.UTF-8", KOBWEX_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return cli::run("/usr/bin/env", all, input, dir.path());
}

// A batch listing that meets a damaged entry stops, but the rows of the
// entries before it are still the command's output, as at the prompt.
TEST(KobwexFrontFaults, BatchListingOfADamagedArchiveKeepsTheRowsBeforeIt) {
  cli::ScratchDir dir;
  const std::string whole = stored("A.TXT", "alpha\n") + stored("B.TXT", "beta\n");
  const std::string third = stored("C.TXT", "gamma gamma gamma\n");
  dir.write("WORK.WEX", whole + third.substr(0, 10));  // cut inside its header
  const cli::RunResult r = kobwex(dir, {"-b", "l", "work"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nA.TXT "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nB.TXT "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("C.TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("ABORT: "), std::string::npos) << r.err;
  // An archive that cannot be opened gives no output at all.
  const cli::RunResult missing = kobwex(dir, {"-b", "l", "nothere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "\nABORT: Cannot read archive:  NOTHERE.WEX: No such file or directory\n");
  // Through a pipe as from a file.
  const cli::RunResult p = kobwex(dir, {"-b", "l", "-"}, dir.read("WORK.WEX"));
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.out.find("\nB.TXT "), std::string::npos) << p.out;
}

// A pattern that matches nothing is reported as the user spelt it: a code
// page letter as that letter, one that the code page lacks or bytes that are
// no UTF-8 with the reason; never its bytes read as code page characters. And
// A given only patterns that can match nothing extracts nothing.
TEST(KobwexFrontFaults, PatternsThatMatchNothingAreShownAsTyped) {
  const std::string LACKED = "\xE4\xB8\xAD.txt";  // a character outside code page 437
  const std::string NOT_FOUND_LACKED =
      "File not found: \xE4\xB8\xAD.TXT: the character '\xE4\xB8\xAD' is not in code page 437\n";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string out;  // all of it for a batch run; a part of it at the prompt
    std::string err;
  } cases[] = {
      {{"-b", "x", "work", "caf\xC3\xAB.txt"}, "", "", "File not found: CAF\xC3\xAB.TXT\n"},
      {{"x", "work", "caf\xC3\xAB.txt"}, "q\n", "File not found: CAF\xC3\xAB.TXT\n", ""},
      {{"-b", "x", "work", LACKED}, "", "", NOT_FOUND_LACKED},
      {{"x", "work", LACKED}, "q\n", NOT_FOUND_LACKED, ""},
      {{"-b", "a", "work", LACKED}, "", "", NOT_FOUND_LACKED},
      {{"-b", "d", "work", "x\xFF"}, "", "", "File not found: X?: not UTF-8 text\n"},
      {{"-p", "x", "work", LACKED, "a.txt"}, "", "alpha\n", NOT_FOUND_LACKED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
    cli::ScratchDir dir;
    const std::string archive = stored("A.TXT", "alpha\n") + stored("CAF\x82.TXT", "coffee") + end_mark();
    dir.write("WORK.WEX", archive);
    const cli::RunResult r = kobwex(dir, c.args, c.input);
    EXPECT_EQ(r.status, 1);
    if (c.args[0] == "-b" || c.args[0] == "-p") {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(dir.exists("A.TXT"));
    EXPECT_EQ(dir.read("WORK.WEX"), archive);
  }
}

// An option of batch runs given behind the command is named as misplaced,
// not as unknown: it is in the usage, only in another place.
TEST(KobwexFrontFaults, BatchOptionBehindTheCommandIsMisplaced) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", stored("A.TXT", "alpha\n") + end_mark());
  const struct {
    std::vector<std::string> args;
    std::string option;
  } cases[] = {
      {{"l", "work", "--json"}, "--json"},
      {{"x", "work", "a.txt", "--codepage", "866"}, "--codepage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const cli::RunResult r = kobwex(dir, c.args, "q\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kobwex: " + c.option +
                         " stands before the command letter (kobwex --help shows the usage)\n");
    EXPECT_FALSE(dir.exists("A.TXT"));
  }
}

// Every date of the JSON listing parses as ISO 8601: a stamp that holds no
// real moment (a hostile or zeroed header) is null, never "1980-00-00".
TEST(KobwexFrontFaults, JsonDatesAreRealOrNull) {
  const auto day = [](unsigned y, unsigned m, unsigned d) {
    return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  };
  const auto at = [](unsigned h, unsigned m, unsigned s) {
    return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2));
  };
  const struct {
    uint16_t date, time;
    std::string shown;
  } cases[] = {
      {day(2024, 2, 29), at(23, 59, 58), "\"2024-02-29T23:59:58\""},
      {day(1980, 1, 1), at(0, 0, 0), "\"1980-01-01T00:00:00\""},
      {0, 0, "null"},                                // month and day 0
      {day(2023, 2, 29), at(12, 0, 0), "null"},      // no leap year
      {day(2021, 13, 1), at(12, 0, 0), "null"},
      {day(2021, 6, 15), at(24, 0, 0), "null"},
      {day(2021, 6, 15), at(12, 60, 0), "null"},
      {day(2021, 6, 15), 0x1F, "null"},              // second 62
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown + " " + std::to_string(c.date) + " " + std::to_string(c.time));
    cli::ScratchDir dir;
    wexfix::Entry e;
    e.name = "A.TXT";
    e.data = "alpha\n";
    e.crc = wexfix::crc16(e.data);
    e.date = c.date;
    e.time = c.time;
    dir.write("WORK.WEX", wexfix::entry(e) + end_mark());
    const cli::RunResult r = kobwex(dir, {"--json", "l", "work"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"date\": " + c.shown + ", "), std::string::npos) << r.out;
  }
}

// An archive made for standard output that a redirection puts into the very
// folder walked does not take in its own, still empty, file.
TEST(KobwexFrontFaults, ArchiveOnStandardOutputIsNotAddedToItself) {
  cli::ScratchDir dir;
  dir.write("notes.txt", "notes\n");
  const cli::RunResult r = cli::run(
      "/bin/sh", {"-c", std::string("exec '") + KOBWEX_PATH + "' z - . > work.wex"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot add the archive to itself: WORK.WEX\n"), std::string::npos) << r.err;
  const cli::RunResult l = kobwex(dir, {"-b", "l", "work"});
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("\nNOTES.TXT "), std::string::npos) << l.out;
  EXPECT_EQ(l.out.find("WORK.WEX"), std::string::npos) << l.out;
}

// -d takes a folder of any length up to the system's path limit, and the
// refusal past it names that limit, not the 63 characters of the prompt.
TEST(KobwexFrontFaults, OutputFolderPastThePathLimitNamesThatLimit) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", stored("A.TXT", "alpha\n") + end_mark());
  const cli::RunResult r = kobwex(dir, {"-d", std::string(5000, 'f'), "x", "work", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "A.TXT not extracted: output name longer than 4095 characters.\n");
}

}  // namespace
