// Squeeze encoder: exact bytes and predictions, the code-length limit, saturation.
#include "archiver/packing/squeeze.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "archiver/packing/runlength.h"
#include "archiver/packing/test_files.h"
#include "archiver/packing/unsqueeze.h"
#include "archiver/packing/reference/runlength_reference.h"
#include "archiver/packing/reference/unsqueeze_reference.h"

namespace {

using testfiles::Bytes;

using testfiles::Squeezed;

struct Vector {
  const char* what;
  Bytes input;
  Bytes squeezed;
};

TEST(SqueezeTest, WritesTheKnownStreamsAndPredictsTheirSize) {
  const Vector cases[] = {
      {"empty", {}, {0x00, 0x00}},
      {"one byte", {0x41}, {0x01, 0x00, 0xBE, 0xFF, 0xFF, 0xFE, 0x02}},
      {"a run of four", {0x41, 0x41, 0x41, 0x41},
       {0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0xBE, 0xFF, 0x6F, 0xFF, 0xFB, 0xFF, 0xFF, 0xFE, 0xD8}},
      {"deeper node loses the tie", {0x61, 0x61, 0x62},
       {0x02, 0x00, 0x9E, 0xFF, 0x01, 0x00, 0x9D, 0xFF, 0xFF, 0xFE, 0x34}},
  };
  for (const Vector& v : cases) {
    SCOPED_TRACE(v.what);
    Squeezed s = testfiles::squeezed(v.input);
    EXPECT_EQ(s.bytes, v.squeezed);
    EXPECT_EQ(s.written, static_cast<int32_t>(v.squeezed.size()));
    EXPECT_EQ(s.predicted, s.written);
  }
}

// Symbols 0..24 with Fibonacci counts, arranged so that no byte repeats
// three times in a row (the run-length layer then passes every byte through).
Bytes fibonacci_file() {
  std::vector<uint32_t> left(25);
  left[0] = left[1] = 1;
  for (int i = 2; i < 25; ++i) left[i] = left[i - 1] + left[i - 2];
  Bytes out;
  int last = -1, before = -1;
  for (;;) {
    int pick = -1;
    for (int s = 24; s >= 0; --s) {
      if (left[s] == 0 || (s == last && s == before)) continue;
      if (pick < 0 || left[s] > left[pick]) pick = s;
    }
    if (pick < 0) break;
    --left[pick];
    out.push_back(static_cast<unsigned char>(pick));
    before = last;
    last = pick;
  }
  return out;
}

TEST(SqueezeTest, FibonacciWeightsNeedASecondTryAndFitSixteenBits) {
  Bytes input = fibonacci_file();
  ASSERT_EQ(input.size(), 196417u);  // every byte placed: the sum of F(1)..F(25)
  Squeezed s = testfiles::squeezed(input);
  EXPECT_EQ(squeeze_tries(), 2);
  int longest = 0;
  for (int sym = 0; sym < SQUEEZE_SYMBOLS; ++sym) longest = std::max(longest, squeeze_code_length(sym));
  EXPECT_EQ(longest, 16);
  EXPECT_EQ(s.predicted, s.written);
  EXPECT_EQ(s.written, static_cast<int32_t>(s.bytes.size()));

  // The stream decodes back to the packed stream, which here is the file itself.
  File* archive = testfiles::file_holding(s.bytes);
  stored_bytes_left = s.written;
  unsqueeze_start(archive);
  Bytes decoded;
  for (int c; (c = unsqueeze_next(archive)) >= 0;) decoded.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(decoded, input);
  EXPECT_EQ(file_tell(archive), s.written);
  file_close(archive);
}

TEST(SqueezeTest, CountsAboveTheWeightCeilingStillGrowThePrediction) {
  // 0x41 n times, 0x42 once, the end symbol: weights 65535, 1, 1 give 0x41 a
  // 1-bit code and the other two 2 bits; records 2; so (n + 4 + 7) / 8 + 10.
  for (uint32_t n : {65535u, 65536u, 70000u, 1000000u}) {
    SCOPED_TRACE(n);
    squeeze_reset();
    for (uint32_t i = 0; i < n; ++i) squeeze_count(0x41);
    squeeze_count(0x42);
    EXPECT_EQ(squeeze_predict(), static_cast<int32_t>((n + 4 + 7) / 8 + 10));
    EXPECT_EQ(squeeze_code_length(0x41), 1);
    EXPECT_EQ(squeeze_code_length(SQUEEZE_END_SYMBOL), 2);
  }
}

// The bit stream laid out one bit at a time from the model's codes: each
// symbol of the packed stream (the byte-at-a-time encoder's), then the end
// symbol, lowest bit of each code first, into bytes from their lowest bit.
Bytes bits_by_bit(const Bytes& input) {
  const SqueezeModel& m = shared_squeeze_model;
  Bytes out;
  unsigned used = 8;
  auto put = [&](int symbol) {
    for (int k = 0; k < m.code_length[symbol]; ++k) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      out.back() = static_cast<unsigned char>(out.back() | (((m.code_bits[symbol] >> k) & 1) << used));
      ++used;
    }
  };
  for (unsigned char c : testfiles::packed_by_byte(input)) put(c);
  put(SQUEEZE_END_SYMBOL);
  return out;
}

// The block writer's bit stream is the one laid out bit by bit: short
// inputs around its group of three codes, codes of 1 to 16 bits, and files
// of several read blocks whose packed blocks end anywhere in a group.
TEST(SqueezeTest, BitStreamIsTheOneLaidOutBitByBit) {
  Bytes ramp;  // every byte value, rarer ones later: codes of many lengths
  for (int v = 0; v < 256; ++v) ramp.insert(ramp.end(), static_cast<size_t>(1 + (255 - v) * (255 - v) / 64), static_cast<unsigned char>(v));
  std::mt19937 rng(21);
  std::shuffle(ramp.begin(), ramp.end(), rng);
  const struct {
    const char* what;
    Bytes input;
  } cases[] = {
      {"one byte", {0x41}},
      {"two bytes", {0x41, 0x42}},
      {"three bytes", {0x41, 0x42, 0x43}},
      {"four bytes", {0x41, 0x42, 0x43, 0x41}},
      {"seven bytes", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}},
      {"sixteen-bit codes", fibonacci_file()},
      {"ramp of every byte", ramp},
      {"random, blocks not a multiple of three", testfiles::random_bytes(3 * FILE_BUFFER_SIZE + 2, 22)},
      {"words", testfiles::wordy(2 * FILE_BUFFER_SIZE + 1, 23)},
      {"runs and flags", testfiles::concat({testfiles::repeat(1000, 0x90), testfiles::wordy(70001, 24),
                                            testfiles::repeat(70000, 0x00)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Squeezed s = testfiles::squeezed(c.input);
    ASSERT_GE(s.bytes.size(), 2u);
    const size_t header = 4u * (s.bytes[0] | (s.bytes[1] << 8)) + 2;
    ASSERT_GE(s.bytes.size(), header);
    EXPECT_TRUE(Bytes(s.bytes.begin() + static_cast<std::ptrdiff_t>(header), s.bytes.end()) == bits_by_bit(c.input));
    EXPECT_EQ(s.predicted, s.written);
  }
}

TEST(SqueezeDeathTest, AFailedWriteStopsTheProgram) {
  // Enough distinct bytes that the bit stream passes the file buffer, so the
  // failure surfaces inside squeeze_write.
  Bytes input;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    input.push_back(static_cast<unsigned char>(x >> 24));
  }
  EXPECT_EXIT(
      {
        File* source = testfiles::file_holding(input);
        File* full = file_open_device("/dev/full");
        if (full == nullptr) std::exit(2);
        ncr_pack_reset();
        squeeze_reset();
        for (int c; (c = ncr_pack_next(source)) >= 0;) squeeze_count(c);
        squeeze_predict();
        file_seek(source, 0, SEEK_SET);
        ncr_pack_reset();
        squeeze_write(source, full);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "ABORT: Write fail \\(disk full\\?\\) : No space left on device\n$");
}

}  // namespace
