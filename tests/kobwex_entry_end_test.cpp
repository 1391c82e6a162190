// Where an entry's data ends: the next header is found behind the entry's
// stored size, however much of the data its decoder took. A squeezed stream
// whose end symbol comes before its last byte (sound, or damaged so that it
// ends early) leaves bytes unread; the entry behind it is still read, by T,
// by A into files and to standard output, from a file and from a pipe.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

constexpr int HUNG = 124;  // timeout(1)'s status

cli::RunResult run_in(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input) {
  std::vector<std::string> all = {"60", KOBWEX_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return cli::run("/usr/bin/timeout", all, input, dir.path());
}

// One record: bit 0 is 'A', bit 1 the end. The byte 04 holds 0, 0, 1: "AA"
// and the end; twenty more bytes follow within the stored size.
const std::string EARLY_END = wexfix::hex("01 00 BE FF FF FE 04") + std::string(20, '\x55');

struct EndCase {
  const char* what;
  const char* content;  // what the header's checksum and length are of
  const char* warning;  // the entry's line, "" when it is okay
};

TEST(EntryEnd, TheNextHeaderIsBehindTheStoredSize) {
  const EndCase cases[] = {
      {"sound, with bytes after its end", "AA", ""},
      {"damaged, its end met too soon", "AAAA", "WARNING: File EARLY.DAT fails CRC check\n"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string work = wexfix::stored("FIRST.TXT", "first\n") +
                             wexfix::coded(4, "EARLY.DAT", EARLY_END, c.content) +
                             wexfix::stored("LAST.TXT", "last\n") + wexfix::end_mark();
    const bool damaged = *c.warning != '\0';
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(piped ? "archive on a pipe" : "archive in a file");
      cli::ScratchDir dir;
      dir.write("WORK.WEX", work);
      const std::string archive = piped ? "-" : "WORK";
      const std::string input = piped ? work : "";

      cli::RunResult t = run_in(dir, {"-b", "T", archive}, input);
      ASSERT_NE(t.status, HUNG);
      EXPECT_EQ(t.status, damaged ? 1 : 0) << t.out << t.err;
      EXPECT_EQ(t.out, std::string("File FIRST.TXT is okay\n") + (damaged ? "" : "File EARLY.DAT is okay\n") +
                           "File LAST.TXT is okay\n" + (damaged ? "1" : "0") + " error(s) detected\n")
          << t.err;
      EXPECT_EQ(t.err, c.warning);

      cli::RunResult p = run_in(dir, {"-p", "A", archive}, input);
      EXPECT_EQ(p.status, damaged ? 1 : 0) << p.err;
      EXPECT_EQ(p.out, "first\nAAlast\n");

      cli::RunResult a = run_in(dir, {"-b", "A", archive}, input);
      EXPECT_EQ(a.status, damaged ? 1 : 0) << a.err;
      EXPECT_EQ(a.err.find("ABORT"), std::string::npos) << a.err;
      EXPECT_EQ(dir.read("FIRST.TXT"), "first\n");
      EXPECT_EQ(dir.read("EARLY.DAT"), "AA");
      EXPECT_EQ(dir.read("LAST.TXT"), "last\n");
    }
  }
}

}  // namespace
