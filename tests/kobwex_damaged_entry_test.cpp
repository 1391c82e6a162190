// Entries whose data cannot be decoded, or whose length field is wrong,
// among sound ones: T, A and X report the entry by name, count it, and go on
// with the entries behind it; the run ends with status 1.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int HUNG = 124;  // timeout(1)'s status

cli::RunResult run_in(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input) {
  std::vector<std::string> all = {"60", KOBWEX_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return cli::run("/usr/bin/timeout", all, input, dir.path());
}

struct DamagedCase {
  const char* label;
  unsigned char stowage;
  const char* data_hex;
  const char* words;  // the decoder's own words for the damage
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.label; }

class DamagedEntry : public ::testing::TestWithParam<DamagedCase> {
 protected:
  // FIRST.TXT, the damaged BAD.DAT, LAST.TXT.
  void SetUp() override {
    const DamagedCase& c = GetParam();
    dir.write("WORK.WEX", wexfix::stored("FIRST.TXT", "first\n") +
                              wexfix::coded(c.stowage, "BAD.DAT", wexfix::hex(c.data_hex), "AAAA") +
                              wexfix::stored("LAST.TXT", "last\n") + wexfix::end_mark());
  }
  std::string damaged_line() const {
    return std::string("WARNING: File BAD.DAT is damaged (") + GetParam().words + ")\n";
  }
  cli::ScratchDir dir;
};

TEST_P(DamagedEntry, TestNamesItAndGoesOn) {
  cli::RunResult r = run_in(dir, {"T", "WORK"}, "q\n");
  ASSERT_NE(r.status, HUNG);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err.find("ABORT"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("File FIRST.TXT is okay\n" + damaged_line() + "File LAST.TXT is okay\n"
                       "1 error(s) detected\n"),
            std::string::npos)
      << r.out;
}

TEST_P(DamagedEntry, ExtractAllGivesTheSoundOnes) {
  cli::RunResult r = run_in(dir, {"A", "WORK"}, "n\nq\n");
  ASSERT_NE(r.status, HUNG);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err.find("ABORT"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(damaged_line() + "BAD.DAT not extracted.\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("FIRST.TXT"), "first\n");
  EXPECT_EQ(dir.read("LAST.TXT"), "last\n");
  EXPECT_FALSE(dir.exists("BAD.DAT"));
}

// X of the damaged entry over an existing file: the file stays as it was.
TEST_P(DamagedEntry, ExtractOneLeavesAnExistingFile) {
  dir.write("BAD.DAT", "mine");
  cli::RunResult r = run_in(dir, {"X", "WORK", "BAD.DAT"}, "y\nq\n");
  ASSERT_NE(r.status, HUNG);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(damaged_line()), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("BAD.DAT"), "mine");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BAD.DAT", "WORK.WEX"})) << "no temporary left";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedEntry,
    ::testing::Values(
        // Code 113 defined with itself as predecessor, then read: a circle.
        DamagedCase{"crunched_codes_in_a_circle", 6, "0A 50 71 03 00 71", "Stack overflow"},
        DamagedCase{"crunched_plain_codes_in_a_circle", 5, "0A 50 71 03 00 71", "Stack overflow"},
        // Record 0 names record 5 of a one-record tree.
        DamagedCase{"squeeze_tree_out_of_range", 4, "01 00 05 00 FF FE 55 55",
                    "File has an invalid decode tree"},
        DamagedCase{"squeeze_tree_count_negative", 4, "FF FF 00 00",
                    "File has an invalid decode tree"}),
    [](const auto& info) { return std::string(info.param.label); });

// A 12-byte entry whose length field says 2: when the checksum proves the
// twelve bytes right, all come back; when it does not, no more than the
// length is kept. Either way the length check is reported and counted.
TEST(DamagedLength, TheChecksumDecidesWhatIsKept) {
  const std::string content = "twelve bytes";
  ASSERT_EQ(content.size(), 12u);
  const struct {
    const char* what;
    uint16_t crc;
    std::string kept;
    const char* warning;
  } cases[] = {
      {"checksum right", wexfix::crc16(content), content, "WARNING: File NOTES.TXT fails length check\n"},
      {"checksum wrong", static_cast<uint16_t>(wexfix::crc16(content) ^ 1), "tw",
       "WARNING: File NOTES.TXT fails CRC check\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned char stowage : {2, 3}) {  // stored, and packed (no flag byte in it)
      SCOPED_TRACE(int(stowage));
      cli::ScratchDir dir;
      wexfix::Entry e;
      e.stowage = stowage;
      e.name = "NOTES.TXT";
      e.data = content;
      e.crc = c.crc;
      e.file_length = 2;
      dir.write("WORK.WEX", wexfix::entry(e) + wexfix::stored("LAST.TXT", "last\n") + wexfix::end_mark());
      cli::RunResult r = run_in(dir, {"A", "WORK"}, "n\nq\n");
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
      EXPECT_EQ(dir.read("NOTES.TXT"), c.kept);
      EXPECT_EQ(dir.read("LAST.TXT"), "last\n");
      cli::RunResult t = run_in(dir, {"T", "WORK"}, "q\n");
      EXPECT_EQ(t.status, 1);
      EXPECT_NE(t.out.find(std::string(c.warning) + "File LAST.TXT is okay\n1 error(s) detected\n"),
                std::string::npos)
          << t.out;
    }
  }
}

}  // namespace
