// Crunch encoder: the format's streams and slots, the null destination, and a
// reference encoder built on the table's own lookup (no index) for long inputs.
#include "archiver/packing/crunch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "archiver/packing/crunch_table.h"
#include "archiver/packing/test_files.h"
#include "archiver/packing/reference/crunch_reference.h"

namespace {

using testfiles::Bytes;

using testfiles::Slot;

Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// Codes in the stream layout: two codes in three bytes, an odd last code in two.
Bytes layout(const std::vector<int>& codes) {
  Bytes out;
  for (size_t i = 0; i < codes.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(codes[i] >> 4));
    if (i + 1 == codes.size()) {
      out.push_back(static_cast<unsigned char>((codes[i] & 0xF) << 4));
    } else {
      out.push_back(static_cast<unsigned char>(((codes[i] & 0xF) << 4) | (codes[i + 1] >> 8)));
      out.push_back(static_cast<unsigned char>(codes[i + 1] & 0xFF));
    }
  }
  return out;
}

// The encoder's rules spelled out over entry_lookup's chain walk.
Bytes reference_crunch(const Bytes& input) {
  table_init();
  entries_left = CRUNCH_NEW_ENTRIES;
  std::vector<int> codes;
  int current = -1;
  for (unsigned char b : input) {
    if (current < 0) {
      current = entry_lookup(NO_PREDECESSOR, b);
      continue;
    }
    int r = entry_lookup(static_cast<unsigned>(current), b);
    if (r >= 0) {
      current = r;
      continue;
    }
    codes.push_back(current);
    if (entries_left != 0) {
      entry_add(static_cast<unsigned>(current), b);
      --entries_left;
    }
    current = entry_lookup(NO_PREDECESSOR, b);
  }
  if (current >= 0) codes.push_back(current);
  return layout(codes);
}

struct StreamCase {
  const char* input;
  Bytes stream;
  std::vector<Slot> gained;
};

const StreamCase kStreams[] = {
    {"A", {0x0A, 0x50}, {}},
    {"AAAAAAA",
     {0x0A, 0x5D, 0x1F, 0xB9, 0x00, 0xA5},
     {{3359, 165, 0x41}, {2960, 3359, 0x41}, {3714, 2960, 0x41}}},
    {"ABABABA",
     {0x0A, 0x50, 0x82, 0xD6, 0x69, 0x8B},
     {{3430, 165, 0x42}, {887, 130, 0x41}, {2443, 3430, 0x41}}},
};

TEST(Crunch, FormatStreamsAndTheSlotsTheTableGains) {
  for (const StreamCase& c : kStreams) {
    EXPECT_EQ(testfiles::crunched(text(c.input)), c.stream) << c.input;
    EXPECT_EQ(crunched_size, static_cast<int32_t>(c.stream.size())) << c.input;
    EXPECT_EQ(entries_left, CRUNCH_NEW_ENTRIES - c.gained.size()) << c.input;
    testfiles::expect_slots(c.gained, c.input);
  }
}

TEST(Crunch, NullDestinationCountsTheSameSize) {
  for (const StreamCase& c : kStreams) {
    const Bytes input = text(c.input);
    crunch_start();
    crunch_block(input.data(), input.size(), nullptr);
    crunch_finish(nullptr);
    EXPECT_EQ(crunched_size, static_cast<int32_t>(c.stream.size())) << c.input;
  }
}

// Switched to counting at any block (odd and even code counts so far, while
// the table grows and once it is full, with and without the direct index),
// the size is the stream's and what was written before is its start.
TEST(Crunch, CountingFromAnyBlockOnGivesTheStreamsSize) {
  std::mt19937 rng(4);
  Bytes letters(200000);
  for (auto& b : letters) b = static_cast<unsigned char>("etaoin shrdlu\n"[rng() % 14]);
  for (const Bytes& input : {letters, testfiles::random_bytes(120000, 7)}) {
    const Bytes stream = testfiles::crunched(input);
    for (size_t block : {size_t{1}, size_t{7}, size_t{5000}, size_t{40000}}) {
      for (size_t switch_at = 0; switch_at * block < input.size() && switch_at < 40; switch_at += 3) {
        File* f = testfiles::file_holding({});
        crunch_start();
        for (size_t i = 0, k = 0; i < input.size(); i += block, ++k) {
          if (k == switch_at) crunch_count_only(shared_crunch_encoder);
          crunch_block(input.data() + i, std::min(block, input.size() - i), f);
        }
        crunch_finish(f);
        EXPECT_EQ(crunched_size, static_cast<int32_t>(stream.size())) << block << " " << switch_at;
        const Bytes written = testfiles::contents_of(f);
        ASSERT_LE(written.size(), stream.size());
        EXPECT_TRUE(std::equal(written.begin(), written.end(), stream.begin())) << block << " " << switch_at;
        FileBytes held;
        EXPECT_FALSE(crunch_held(&held));
        file_close(f);
      }
    }
  }
}

TEST(Crunch, NothingPutWritesNothing) {
  testfiles::crunched(text("ABC"));  // leaves a current code behind
  EXPECT_EQ(testfiles::crunched({}), Bytes{});
  EXPECT_EQ(crunched_size, 0);
}

TEST(Crunch, CodeWriterPacksTwoCodesInThreeBytes) {
  File* f = testfiles::file_holding({});
  crunch_start();
  code_write(0xABC, f);
  EXPECT_EQ(crunch_write_half, 0xC);
  code_write(0x123, f);
  EXPECT_EQ(crunch_write_half, -1);
  code_flush(f);  // nothing pending: nothing written
  code_write(0xFFF, f);
  code_flush(f);
  EXPECT_EQ(testfiles::contents_of(f), Bytes({0xAB, 0xC1, 0x23, 0xFF, 0xF0}));
  EXPECT_EQ(crunched_size, 5);
  file_close(f);
}

// Codes laid out in calls of any count, with a half byte held over before
// them or not, as the plain layout gives them: counts around the writer's
// group of four, up to a full block of pending codes.
TEST(Crunch, CodeWriterLaysOutCallsOfAnyCountAsThePlainLayout) {
  std::mt19937 rng(8);
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{7}, size_t{8}, size_t{9},
                   size_t{4097}, CrunchEncoder::CODE_BLOCK}) {
    for (size_t before : {size_t{0}, size_t{1}, size_t{2}}) {
      std::vector<int> all;
      std::vector<uint16_t> codes(n);
      for (auto& c : codes) c = static_cast<uint16_t>(rng() & 0xFFF);
      File* f = testfiles::file_holding({});
      crunch_start();
      for (size_t k = 0; k < before; ++k) {
        const uint16_t c = static_cast<uint16_t>(0xF00 + k);
        crunch_write_codes(&c, 1, f);
        all.push_back(c);
      }
      crunch_write_codes(codes.data(), codes.size(), f);
      all.insert(all.end(), codes.begin(), codes.end());
      crunch_flush_codes(f);
      const Bytes expected = layout(all);
      EXPECT_TRUE(testfiles::contents_of(f) == expected) << n << " codes after " << before;
      EXPECT_EQ(crunched_size, static_cast<int32_t>(expected.size())) << n << " codes after " << before;
      file_close(f);
    }
  }
}

// The stream of input put in blocks of at most block bytes.
Bytes crunched_in_blocks(const Bytes& input, size_t block) {
  File* f = testfiles::file_holding({});
  crunch_start();
  for (size_t i = 0; i < input.size(); i += block) crunch_block(input.data() + i, std::min(block, input.size() - i), f);
  crunch_finish(f);
  Bytes out = testfiles::contents_of(f);
  file_close(f);
  return out;
}

// Past a full table the pairs are found through the small hash or, with
// much of a call left, the direct index: a table filled near a call's end,
// one long call, long calls after the one that filled it, and short calls;
// each case starts where the one before left either index.
TEST(Crunch, MatchesTheReferenceEncoderPastAFullTable) {
  std::mt19937 rng(3);
  Bytes random(200000);
  for (auto& b : random) b = static_cast<unsigned char>(rng());
  Bytes skewed(300000);  // text-like: few symbols, many repeats
  for (auto& b : skewed) b = static_cast<unsigned char>("etaoin shrdlu\n"[rng() % 14]);
  const Bytes short_random(random.begin(), random.begin() + 12000);  // fills the table, a little left
  struct Case {
    const char* what;
    const Bytes* input;
    size_t block;
  };
  const Case cases[] = {
      {"random, one call", &random, SIZE_MAX},        {"skewed, one call", &skewed, SIZE_MAX},
      {"random, 64 KiB calls", &random, 65536},       {"skewed, 64 KiB calls", &skewed, 65536},
      {"skewed, 1000-byte calls", &skewed, 1000},     {"short random, one call", &short_random, SIZE_MAX},
      {"random after short calls", &random, 4099},
  };
  for (const Case& c : cases) {
    const Bytes expected = reference_crunch(*c.input);
    const Bytes got = crunched_in_blocks(*c.input, c.block);
    EXPECT_EQ(entries_left, 0) << c.what << ": table filled";
    ASSERT_EQ(got.size(), expected.size()) << c.what;
    EXPECT_TRUE(got == expected) << c.what;
    EXPECT_EQ(crunched_size, static_cast<int32_t>(got.size())) << c.what;
  }
}

// Counted past a full table, a stream of mostly one- and two-byte strings
// is taken many places at a time. Its size is the reference stream's for
// dense data, and for data made of pieces of what filled the table (pairs
// of the table in stretches of every length, longer strings among them),
// in calls that end anywhere in such a stretch.
TEST(Crunch, CountedDenseStreamsHaveTheReferenceSize) {
  const Bytes dense = testfiles::random_bytes(400000, 11);
  std::mt19937 rng(12);
  Bytes pieces(dense.begin(), dense.begin() + 20000);
  while (pieces.size() < 400000) {
    const size_t from = rng() % 19990;
    const size_t length = 1 + rng() % (rng() % 4 == 0 ? 9 : 3);
    pieces.insert(pieces.end(), dense.begin() + from, dense.begin() + from + length);
  }
  struct Case {
    const char* what;
    const Bytes* input;
    size_t block;
  };
  const Case cases[] = {
      {"dense, 64 KiB calls", &dense, 65536},
      {"dense, 4099-byte calls", &dense, 4099},
      {"pieces, 64 KiB calls", &pieces, 65536},
      {"pieces, 5001-byte calls", &pieces, 5001},
      {"pieces, 4096-byte calls", &pieces, 4096},
  };
  for (const Case& c : cases) {
    const int32_t expected = static_cast<int32_t>(reference_crunch(*c.input).size());
    crunch_start();
    bool singles_seen = false;
    for (size_t i = 0; i < c.input->size(); i += c.block) {
      if (i == c.block) crunch_count_only(shared_crunch_encoder);
      crunch_block(c.input->data() + i, std::min(c.block, c.input->size() - i), nullptr);
      singles_seen = singles_seen || shared_crunch_encoder.singles;
    }
    crunch_finish(nullptr);
    EXPECT_EQ(crunched_size, expected) << c.what;
    EXPECT_TRUE(singles_seen) << c.what << ": counted many places at a time";
  }
}

// A held stream is the stream: kept whole in memory while it fits (nothing
// written), and once it passes the hold size written out whole, the held
// bytes first. Inputs whose stream ends below, at and past the hold size,
// put in one call or in short calls.
TEST(Crunch, AHeldStreamIsTheStreamWrittenOrNot) {
  std::mt19937 rng(5);
  Bytes random(50000);  // about 1.5 bytes of codes per byte
  for (auto& b : random) b = static_cast<unsigned char>(rng());
  const Bytes full = testfiles::crunched(random);
  ASSERT_GT(full.size(), CRUNCH_HOLD_SIZE);
  // The longest input whose stream still fits (a stream grows with its input).
  size_t fits = 0;
  for (size_t past = random.size(); past - fits > 1;) {
    const size_t mid = fits + (past - fits) / 2;
    const bool fit = testfiles::crunched(Bytes(random.begin(), random.begin() + mid)).size() <= CRUNCH_HOLD_SIZE;
    (fit ? fits : past) = mid;
  }
  struct Case {
    size_t length;
    size_t block;
  };
  const Case cases[] = {{0, SIZE_MAX},    {1, SIZE_MAX},          {3000, SIZE_MAX}, {fits, SIZE_MAX},
                        {fits, 977},      {fits + 1, SIZE_MAX},   {fits + 1, 977},  {random.size(), SIZE_MAX},
                        {random.size(), 4096}};
  for (const Case& c : cases) {
    const Bytes input(random.begin(), random.begin() + c.length);
    const Bytes expected = testfiles::crunched(input);
    File* f = testfiles::file_holding({});
    crunch_start();
    crunch_hold();
    for (size_t i = 0; i < input.size(); i += c.block) {
      crunch_block(input.data() + i, std::min(c.block, input.size() - i), f);
    }
    crunch_finish(f);
    FileBytes held;
    const bool whole = crunch_held(&held);
    const Bytes written = testfiles::contents_of(f);
    file_close(f);
    EXPECT_EQ(crunched_size, static_cast<int32_t>(expected.size())) << c.length;
    EXPECT_EQ(whole, expected.size() <= CRUNCH_HOLD_SIZE) << c.length;
    if (whole) {
      EXPECT_TRUE(written.empty()) << c.length;
      EXPECT_TRUE(Bytes(held.data, held.data + held.size) == expected) << c.length;
    } else {
      EXPECT_TRUE(written == expected) << c.length;
    }
  }
}

using CrunchDeathTest = ::testing::Test;

TEST_F(CrunchDeathTest, FailedWriteToTheDestination) {
  EXPECT_EXIT(
      {
        File* full = file_open_device("/dev/full");
        if (full == nullptr) std::_Exit(3);
        crunch_start();
        for (size_t i = 0; i <= 4 * FILE_BUFFER_SIZE; ++i) counted_put(0x41, full);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "\nABORT: WEX> fputch:  Write fail \\(disk full\\?\\): No space left on device\n$");
}

}  // namespace
