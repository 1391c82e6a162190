// Checksum: the known values, the table's rule, and the block fold against the byte step.
#include "archiver/format/crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

uint16_t fold(const std::string& s) {
  uint16_t crc = 0;
  for (unsigned char c : s) crc = crc16_update(crc, c);
  return crc;
}

TEST(Crc16, KnownValues) {
  struct Case {
    const char* text;
    uint16_t crc;
  };
  // The empty string must leave the initial 0 unchanged, and 0xBB3D is the widely used check value
  // of this CRC for the digits 1 to 9. Each text goes through the byte step and the block fold, so
  // an error in just one of them shows which.
  const Case cases[] = {{"", 0x0000}, {"abc", 0x9738}, {"123456789", 0xBB3D}};
  for (const Case& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(fold(s), c.crc) << s;
    EXPECT_EQ(crc16_block(0, reinterpret_cast<const unsigned char*>(s.data()), s.size()), c.crc)
        << s;
  }
}

TEST(Crc16, TableFollowsTheReflectedPolynomial) {
  EXPECT_EQ(CRC16_TABLE[0], 0x0000);
  EXPECT_EQ(CRC16_TABLE[1], 0xC0C1);
  EXPECT_EQ(CRC16_TABLE[2], 0xC181);
  EXPECT_EQ(CRC16_TABLE[3], 0x0140);
  EXPECT_EQ(CRC16_TABLE[255], 0x4040);
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    // 0xA001 is 0x8005 with its 16 bits reversed, since the fold shifts right. For i = 1 the steps
    // give A001, F001, D801, CC01, C601, C301, C181 and C0C1, the value expected above for entry
    // 1.
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
    EXPECT_EQ(CRC16_TABLE[i], v) << i;
  }
}

TEST(Crc16, UsesOnlyTheLowEightBitsOfTheByte) {
  // Both calls look up index 0x75, because 0x34 ^ 0x41 is 0x75 and the 0x100 bit is masked off.
  EXPECT_EQ(crc16_update(0x1234, 0x141), crc16_update(0x1234, 0x41));
  EXPECT_EQ(crc16_update(0, 0xFFFF), crc16_update(0, 0xFF));
}

TEST(Crc16, BlockEqualsByteFoldForManyLengthsAndStarts) {
  // A fixed seed repeats the same bytes on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::vector<unsigned char> data(5000);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 100u, 1023u, 4999u, 5000u}) {
    for (size_t start : {0u, 1u, 3u}) {
      // Keeps the fold inside the buffer: length 5000 runs from start 0 alone, 4999 from starts 0
      // and 1.
      if (start + len > data.size()) continue;
      // A random starting crc shows that the block fold carries its incoming value on, which a
      // start of 0 could hide.
      uint16_t seed = static_cast<uint16_t>(rng());
      uint16_t bytewise = seed;
      for (size_t i = 0; i < len; ++i) bytewise = crc16_update(bytewise, data[start + i]);
      EXPECT_EQ(crc16_block(seed, data.data() + start, len), bytewise)
          << "len " << len << " start " << start;
    }
  }
}

// The definition bit by bit, without the tables.
uint16_t bitwise(uint16_t crc, const unsigned char* p, size_t n) {
  unsigned c = crc;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
  }
  return static_cast<uint16_t>(c);
}

TEST(Crc16, EveryFoldEqualsTheDefinitionOverRandomLengthsAndStarts) {
  using Fold = uint16_t (*)(uint16_t, const unsigned char*, size_t);
  const struct {
    const char* name;
    Fold fold;
  } folds[] = {{"block", crc16_block}, {"sliced", crc16_block_sliced}};
  std::mt19937 rng(23);
  // The 64 spare bytes leave room for the longest length at the highest start, 4096 + 63.
  std::vector<unsigned char> data(4096 + 64);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  // Every length of the first blocks, then random lengths and starts up to 4096 bytes.
  std::vector<std::pair<size_t, size_t>> cases;
  for (size_t len = 0; len <= 200; ++len) cases.push_back({len, len % 17});
  for (size_t len : {4096u, 4095u, 4097u - 64u}) cases.push_back({len, 0});
  std::uniform_int_distribution<size_t> any_len(0, 4096), any_start(0, 63);
  // Braces evaluate left to right, so the length is drawn before the start.
  for (int i = 0; i < 400; ++i) cases.push_back({any_len(rng), any_start(rng)});
  for (auto [len, start] : cases) {
    uint16_t seed = static_cast<uint16_t>(rng());
    uint16_t want = bitwise(seed, data.data() + start, len);
    for (const auto& f : folds)
      ASSERT_EQ(f.fold(seed, data.data() + start, len), want)
          << f.name << " len " << len << " start " << start << " seed " << seed;
  }
}

}  // namespace
