// Squeeze encoder: exact bytes and predictions, the code-length limit, saturation.
#include "archiver/packing/squeeze.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
