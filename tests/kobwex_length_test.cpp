// Entries whose data restores to another length than their header says: T
// and extraction count the restored bytes, report the entry like a failed
// check, end with status 1, and keep no more than the header's length of
// bytes that the checksum does not prove right.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

// Packed data restoring to 64 MiB of zeros (runs of 255 behind a zero
// literal): a header claiming 10 bytes must not let them reach the disk.
std::string zeros_packed(size_t runs) {
  std::string s;
  for (size_t i = 0; i < runs; ++i) s += wexfix::hex("00 90 FF");
  return s;
}

constexpr size_t RUNS = 64 * 1024 * 1024 / 255 + 1;

std::string hostile_archive(const std::string& next_content, uint16_t crc_change = 0) {
  wexfix::Entry e;
  e.stowage = 3;
  e.name = "ZEROS.DAT";
  e.data = zeros_packed(RUNS);
  e.crc = wexfix::crc16(std::string(RUNS * 255, '\0')) ^ crc_change;
  e.file_length = 10;
  return wexfix::entry(e) + wexfix::stored("NEXT.TXT", next_content) + wexfix::end_mark();
}

TEST(KobwexLength, TestReportsTheEntryAndCountsAnError) {
  cli::ScratchDir dir;
  dir.write("Z.WEX", hostile_archive("fine\n"));
  cli::RunResult r = cli::run(KOBWEX_PATH, {"t", "Z.WEX"}, "q\n", dir.path());
  EXPECT_NE(r.out.find("WARNING: File ZEROS.DAT fails length check\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("File ZEROS.DAT is okay"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("File NEXT.TXT is okay"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 error(s) detected"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
}

TEST(KobwexLength, ExtractionKeepsNoMoreThanTheLengthOfUnprovenBytes) {
  cli::ScratchDir dir;
  dir.write("Z.WEX", hostile_archive("fine\n", 1));
  cli::RunResult r = cli::run(KOBWEX_PATH, {"a", "Z.WEX"}, "n\nq\n", dir.path());
  EXPECT_NE(r.out.find("WARNING: File ZEROS.DAT fails CRC check\n"), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(dir.file("ZEROS.DAT")));
  EXPECT_EQ(fs::file_size(dir.file("ZEROS.DAT")), 10u);
  EXPECT_EQ(dir.read("ZEROS.DAT"), std::string(10, '\0'));
  EXPECT_EQ(dir.read("NEXT.TXT"), "fine\n");  // the entry behind is read from the right place
  EXPECT_EQ(r.status, 1);
}

}  // namespace
