// Run-length layer: the packed form of each run shape, the decoder's cases,
// the counters of the byte paths and the fatal stops.
#include "archiver/packing/runlength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "archiver/packing/test_files.h"
#include "archiver/packing/reference/runlength_reference.h"

namespace {

using testfiles::Bytes;
using testfiles::concat;
using testfiles::repeat;

// Checks the run-length code from both ends: files with their exact packed form, packed streams
// with their exact output, and random data through both directions. pack_all and unpack_all wrap
// the byte-at-a-time encoder and decoder, which keep their state, lengths and checksums in
// globals. Each helper clears these first and leaves its results there, so a test has to read
// source_length, source_crc or unpack_crc before the next call. The block decoder is held against
// unpack_all, and the fatal stops run in child processes.
Bytes pack_all(const Bytes& input) {
  File* f = testfiles::file_holding(input);
  source_length = 0;
  source_crc = 0;
  ncr_pack_reset();
  Bytes out;
  for (int c = ncr_pack_next(f); c >= 0; c = ncr_pack_next(f)) {
    out.push_back(static_cast<unsigned char>(c));
    // Even a file of nothing but flags only doubles in size, so passing four times the input means
    // the encoder does not end; leaving the loop turns a hang into a failed comparison.
    if (out.size() > 4 * input.size() + 4) break;  // a runaway encoder
  }
  EXPECT_EQ(ncr_pack_next(f), -1) << "the end repeats";
  EXPECT_EQ(ncr_pack_next(f), -1);
  file_close(f);
  return out;
}

// With no output given, a temporary file is made and closed here; a file passed in stays open and
// remains the caller's to close.
Bytes unpack_all(const Bytes& packed, File* output = nullptr) {
  File* out = output != nullptr ? output : testfiles::file_holding({});
  unpack_crc = 0;
  ncr_unpack_reset();
  for (unsigned char b : packed) ncr_unpack_put(b, out);
  Bytes result = testfiles::contents_of(out);
  if (output == nullptr) file_close(out);
  return result;
}

uint16_t crc_of(const Bytes& b) { return crc16_block(0, b.data(), b.size()); }

struct PackCase {
  const char* what;
  Bytes file;
  Bytes packed;
};

TEST(NcrPack, EachRunShapeHasItsPackedForm) {
  const Bytes A = {0x41};
  // A count covers the whole run, its leading literal included: three bytes 41 become 41 90 03.
  // Runs are cut at 255, so 300 bytes give a count of FF and then 300 - 255 = 45, or 2D.
  const PackCase cases[] = {
      {"empty", {}, {}},
      {"one", {0x41}, {0x41}},
      {"two equal", {0x41, 0x41}, {0x41, 0x41}},
      {"three equal", {0x41, 0x41, 0x41}, {0x41, 0x90, 0x03}},
      {"four equal", {0x41, 0x41, 0x41, 0x41}, {0x41, 0x90, 0x04}},
      {"pair then other", {0x41, 0x41, 0x42}, {0x41, 0x41, 0x42}},
      {"flags are escaped, never counted", {0x90, 0x90}, {0x90, 0x00, 0x90, 0x00}},
      {"flag run then run",
       {0x90, 0x90, 0x90, 0x41, 0x41, 0x41},
       {0x90, 0x00, 0x90, 0x00, 0x90, 0x00, 0x41, 0x90, 0x03}},
      {"flag ends a literal", {0x41, 0x90, 0x41, 0x41, 0x41}, {0x41, 0x90, 0x00, 0x41, 0x90, 0x03}},
      {"flag ends a run", {0x41, 0x41, 0x41, 0x90}, {0x41, 0x90, 0x03, 0x90, 0x00}},
      {"255", repeat(255, 0x41), {0x41, 0x90, 0xFF}},
      {"256", repeat(256, 0x41), {0x41, 0x90, 0xFF, 0x41}},
      {"257", repeat(257, 0x41), {0x41, 0x90, 0xFF, 0x41, 0x41}},
      {"300", repeat(300, 0x41), {0x41, 0x90, 0xFF, 0x41, 0x90, 0x2D}},
      {"510", repeat(510, 0x41), {0x41, 0x90, 0xFF, 0x41, 0x90, 0xFF}},
      {"run of zero bytes", repeat(5, 0x00), {0x00, 0x90, 0x05}},
  };
  for (const PackCase& c : cases) {
    EXPECT_EQ(pack_all(c.file), c.packed) << c.what;
    EXPECT_EQ(source_length, static_cast<int32_t>(c.file.size())) << c.what;
    EXPECT_EQ(source_crc, crc_of(c.file)) << c.what;
  }
}

TEST(NcrPack, SecondPassKeepsCountingAndGivesTheSameStream) {
  Bytes file = concat({repeat(300, 0x41), {0x42, 0x90, 0x43}});
  File* f = testfiles::file_holding(file);
  source_length = 0;
  source_crc = 0;
  ncr_pack_reset();
  Bytes first, second;
  for (int c = ncr_pack_next(f); c >= 0; c = ncr_pack_next(f)) first.push_back(static_cast<unsigned char>(c));
  // 300 bytes of the run and 3 behind it.
  EXPECT_EQ(source_length, 303);
  uint16_t after_analysis = source_crc;
  EXPECT_EQ(after_analysis, crc_of(file));
  ASSERT_TRUE(file_seek(f, 0, SEEK_SET));
  // Restarts the encoder only: length and checksum go on from the first pass, hence 606 below,
  // twice 303.
  ncr_pack_reset();
  for (int c = ncr_pack_next(f); c >= 0; c = ncr_pack_next(f)) second.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(first, second);
  EXPECT_EQ(source_length, 606);
  file_close(f);
}

TEST(NcrPack, CountedReadCountsOnlyBytes) {
  File* f = testfiles::file_holding({0x10, 0x20});
  source_length = 0;
  source_crc = 0;
  EXPECT_EQ(counted_read(f), 0x10);
  EXPECT_EQ(counted_read(f), 0x20);
  // The end is no byte: asking for more, even twice, must change neither length nor checksum.
  EXPECT_EQ(counted_read(f), -1);
  EXPECT_EQ(counted_read(f), -1);
  EXPECT_EQ(source_length, 2);
  EXPECT_EQ(source_crc, crc_of({0x10, 0x20}));
  file_close(f);
}

struct UnpackCase {
  const char* what;
  Bytes packed;
  Bytes written;
};

TEST(NcrUnpack, DecoderCases) {
  // A count includes the literal already written, so 02 adds one copy and 01 none. In 41 90 00 90
  // 05 the escaped flag leaves 41 as the repeat byte, and the count of 5 adds four of them. A flag
  // before any literal repeats 0: 90 03 gives two zeros.
  const UnpackCase cases[] = {
      {"count of 1 adds nothing", {0x41, 0x90, 0x01}, {0x41}},
      {"count of 2", {0x41, 0x90, 0x02}, {0x41, 0x41}},
      {"escaped flag is not the repeat byte",
       {0x41, 0x90, 0x00, 0x90, 0x05},
       {0x41, 0x90, 0x41, 0x41, 0x41, 0x41}},
      {"long count", {0x42, 0x90, 0xFF}, repeat(255, 0x42)},
      {"flag at the very end writes nothing", {0x41, 0x90}, {0x41}},
      {"repeat byte starts at 0 in every entry", {0x90, 0x03, 0x41}, {0x00, 0x00, 0x41}},
  };
  for (const UnpackCase& c : cases) {
    EXPECT_EQ(unpack_all(c.packed), c.written) << c.what;
    EXPECT_EQ(unpack_crc, crc_of(c.written)) << c.what;
  }
}

TEST(NcrUnpack, ResetForgetsTheEarlierEntrysRepeatByte) {
  unpack_all({0x7E, 0x90});  // ends in state 1 with repeat byte 7E
  // Were the pending flag kept, this 90 would be read as its count; were only the repeat byte
  // kept, the output would be 7E and not 00.
  EXPECT_EQ(unpack_all({0x90, 0x02}), Bytes({0x00}));
}

// Decoding without a file still has to run the checksum over the decoded bytes, not over the
// packed ones.
TEST(NcrUnpack, NullOutputStillChecksumsEveryByte) {
  unpack_crc = 0;
  ncr_unpack_reset();
  for (unsigned char b : Bytes{0x41, 0x90, 0x00, 0x90, 0x05}) ncr_unpack_put(b, nullptr);
  EXPECT_EQ(unpack_crc, crc_of({0x41, 0x90, 0x41, 0x41, 0x41, 0x41}));
}

// What the block decoder hands out, gathered.
struct Gathered {
  Bytes bytes;
  void put(const unsigned char* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
  void run(unsigned byte, unsigned n) { bytes.insert(bytes.end(), n, static_cast<unsigned char>(byte)); }
};

// Packed streams, sound or not, decoded in blocks (whole, and cut at random
// places) give what the byte-at-a-time decoder gives: literal stretches of
// every length up to 70 before a flag, so that the flag is met at every place
// of the scan for it, counts of 0, 1, 2 and 255, a flag as the last byte.
TEST(NcrUnpack, BlocksGiveWhatBytesGive) {
  // A fixed seed gives the same streams and cuts on every run, so the stream and split numbers in
  // a failure message can be reproduced.
  std::mt19937 rng(17);
  std::vector<Bytes> streams;
  for (size_t stretch = 0; stretch <= 70; ++stretch) {
    Bytes s;
    for (int k = 0; k < 3; ++k) {
      // Values 0x80 to 0x9F lie close to the flag, which tests a scan that could mistake a
      // neighbouring value for it.
      for (size_t i = 0; i < stretch; ++i) s.push_back(static_cast<unsigned char>(0x80 + (rng() % 32)));  // 0x90 too
      s.push_back(0x90);
      const unsigned char counts[] = {0x00, 0x01, 0x02, 0xFF};
      s.push_back(counts[rng() % 4]);
    }
    streams.push_back(s);
    // Without its final count the same stream ends on a flag that is still waiting, and both
    // decoders must write nothing for it.
    s.pop_back();
    streams.push_back(s);  // ends on a flag
  }
  for (int n = 0; n < 30; ++n) {
    Bytes s(rng() % 5000);
    for (auto& b : s) b = rng() % 6 == 0 ? 0x90 : static_cast<unsigned char>(rng());
    streams.push_back(s);
  }
  for (size_t c = 0; c < streams.size(); ++c) {
    const Bytes& s = streams[c];
    const Bytes expected = unpack_all(s);
    for (int split = 0; split < 4; ++split) {
      // One decoder lives across all blocks of a stream. A cut between a flag and its count, or
      // between a literal and its repeat, only works because this state is carried over.
      NcrUnpacker d;
      Gathered out;
      for (size_t i = 0; i < s.size();) {
        // Split 0 hands over the stream whole; the others cut it into random pieces of 1 to 100
        // bytes.
        const size_t n = split == 0 ? s.size() : std::min(s.size() - i, 1 + static_cast<size_t>(rng() % 100));
        ncr_unpack_block(d, s.data() + i, n, out);
        i += n;
      }
      EXPECT_EQ(out.bytes, expected) << "stream " << c << " split " << split;
    }
  }
}

TEST(NcrRoundTrip, RandomAndRunHeavyInputsComeBack) {
  std::mt19937 rng(11);
  // 765 is three full runs of 255, so it ends exactly on a count with nothing left over.
  std::vector<Bytes> inputs = {repeat(254, 0x90), repeat(256, 0x90), repeat(765, 0x00),
                               concat({repeat(255, 0x41), repeat(3, 0x90), repeat(256, 0x41)})};
  for (int n = 0; n < 40; ++n) {
    Bytes b(rng() % 3000);
    int alphabet = 1 + static_cast<int>(rng() % 4);  // few symbols make long runs
    const unsigned char symbols[] = {0x90, 0x41, 0x00, 0xFF};
    // Odd rounds use any byte value, where runs are rare. Even rounds draw from the first one to
    // four symbols, and an alphabet of one gives a file of flags only.
    for (auto& x : b) x = (n % 2) ? static_cast<unsigned char>(rng()) : symbols[rng() % alphabet];
    inputs.push_back(b);
  }
  for (const Bytes& in : inputs) {
    Bytes packed = pack_all(in);
    EXPECT_EQ(unpack_all(packed), in) << "size " << in.size();
    // Both checksums cover plain bytes, one counted while packing and the other while unpacking,
    // so they must agree.
    EXPECT_EQ(unpack_crc, source_crc);
  }
}

TEST(LimitedRead, StopsAtTheCountWithoutReading) {
  File* f = testfiles::file_holding({1, 2, 3});
  stored_bytes_left = 0;
  EXPECT_EQ(limited_read(f), -1);
  // With nothing left to read, the archive position must not move, since the bytes there belong to
  // whatever follows the entry.
  EXPECT_EQ(file_tell(f), 0);
  stored_bytes_left = 2;
  EXPECT_EQ(limited_read(f), 1);
  EXPECT_EQ(limited_read(f), 2);
  EXPECT_EQ(limited_read(f), -1);
  EXPECT_EQ(file_tell(f), 2);
  file_close(f);
}

TEST(LimitedRead, EndsWithTheArchiveWhenTheCountIsTooLarge) {
  File* f = testfiles::file_holding({1});
  // 5 is more than the file holds, and -1 must not count as used up: in both cases the file's own
  // end stops the reading.
  for (int32_t count : {5, -1}) {
    ASSERT_TRUE(file_seek(f, 0, SEEK_SET));
    stored_bytes_left = count;
    EXPECT_EQ(limited_read(f), 1);
    EXPECT_EQ(limited_read(f), -1);
    EXPECT_EQ(limited_read(f), -1);
  }
  file_close(f);
}

using NcrDeathTest = ::testing::Test;

TEST_F(NcrDeathTest, BadEncoderState) {
  // The statement runs in a child process, so the broken state set there does not reach the other
  // tests.
  EXPECT_EXIT(
      {
        ncr_pack.state = 4;
        ncr_pack_next(nullptr);
      },
      ::testing::ExitedWithCode(1), "\nABORT: Bug - bad ncr state\n$");
}

TEST_F(NcrDeathTest, BadDecoderStateNamesTheState) {
  EXPECT_EXIT(
      {
        ncr_unpack.state = 7;
        ncr_unpack_put(0x41, nullptr);
      },
      ::testing::ExitedWithCode(1), "\nABORT: Bad NCR unpacking state \\(7\\) \n$");
}

TEST_F(NcrDeathTest, FailedWriteOfAnUnpackedByte) {
  EXPECT_EXIT(
      {
        File* full = file_open_device("/dev/full");
        if (full == nullptr) std::_Exit(3);
        for (size_t i = 0; i <= FILE_BUFFER_SIZE + 1; ++i) checked_write(0x41, full);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "\nABORT: Write fail \\(disk full\\?\\) : No space left on device\n$");
}

}  // namespace
