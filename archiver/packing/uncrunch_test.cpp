// Uncrunch decoder: the format's streams and the slots the decoder fills,
// short and damaged streams, and round trips through the encoder.
#include "archiver/packing/uncrunch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "archiver/packing/crunch.h"
#include "archiver/packing/crunch_table.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/test_files.h"
#include "archiver/packing/reference/crunch_reference.h"
#include "archiver/packing/reference/runlength_reference.h"
#include "archiver/packing/reference/uncrunch_reference.h"

namespace {

using testfiles::Bytes;

// Decodes a whole stream held in a file of its own; the limit is the stream's size.
Bytes uncrunch_all(const Bytes& stream, size_t limit = 1 << 24) {
  File* f = testfiles::file_holding(stream);
  stored_bytes_left = static_cast<int32_t>(stream.size());
  uncrunch_start();
  Bytes out;
  for (int c = uncrunch_next(f); c >= 0 && out.size() < limit; c = uncrunch_next(f)) {
    out.push_back(static_cast<unsigned char>(c));
  }
  EXPECT_EQ(uncrunch_next(f), -1) << "the end repeats";
  EXPECT_EQ(uncrunch_next(f), -1);
  EXPECT_EQ(stored_bytes_left, 0);
  file_close(f);
  return out;
}

Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

using testfiles::Slot;

struct DecodeCase {
  const char* what;
  Bytes stream;
  Bytes output;
  std::vector<Slot> filled;
};

TEST(Uncrunch, StreamsAndTheSlotsTheDecoderFills) {
  const DecodeCase cases[] = {
      {"AAAAAAA",
       {0x0A, 0x5D, 0x1F, 0xB9, 0x00, 0xA5},
       text("AAAAAAA"),
       {{3359, 165, 0x41}, {2960, 3359, 0x41}, {3714, 2960, 0x41}}},
      {"ABABABA",
       {0x0A, 0x50, 0x82, 0xD6, 0x69, 0x8B},
       text("ABABABA"),
       {{3430, 165, 0x42}, {887, 130, 0x41}, {2443, 3430, 0x41}}},
      {"single code", {0x0A, 0x50}, text("A"), {}},
      {"empty stream", {}, {}, {}},
      {"half code after a pair is dropped", {0x0A, 0x5D, 0x1F, 0xB9}, text("AAA"), {{3359, 165, 0x41}}},
      {"one byte is no code", {0x0A}, {}, {}},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(uncrunch_all(c.stream), c.output) << c.what;
    EXPECT_EQ(entries_left, CRUNCH_NEW_ENTRIES - c.filled.size()) << c.what;
    testfiles::expect_slots(c.filled, c.what);
  }
}

TEST(Uncrunch, CodeReaderKeepsTheHalfByteAcrossAShortRead) {
  File* f = testfiles::file_holding({0xAB, 0xC1, 0x23, 0x45});
  uncrunch.read_half = 9;
  uncrunch_start();
  EXPECT_EQ(uncrunch.read_half, -1);
  stored_bytes_left = 4;
  EXPECT_EQ(code_read(f), 0xABC);
  EXPECT_EQ(uncrunch.read_half, 1);
  EXPECT_EQ(code_read(f), 0x123);
  EXPECT_EQ(uncrunch.read_half, -1);
  EXPECT_EQ(code_read(f), -1);  // 0x45 alone is half a code
  EXPECT_EQ(stored_bytes_left, 0);
  file_close(f);
}

TEST(Uncrunch, StopsAtTheStoredSizeNotTheFileEnd) {
  // The bytes behind the entry's one code belong to the next entry.
  File* f = testfiles::file_holding({0x0A, 0x50, 0x82, 0x1A, 0x00});
  stored_bytes_left = 2;
  uncrunch_start();
  EXPECT_EQ(uncrunch_next(f), 0x41);
  EXPECT_EQ(uncrunch_next(f), -1);
  EXPECT_EQ(file_tell(f), 2);
  file_close(f);
}

TEST(Uncrunch, RoundTripsThroughTheEncoderPastAFullTable) {
  std::mt19937 rng(5);
  std::vector<Bytes> inputs = {Bytes(50000, 0x00), text("ABABABABABABABABABAB")};
  Bytes random(150000);
  for (auto& b : random) b = static_cast<unsigned char>(rng());
  inputs.push_back(random);
  Bytes words;
  const char* vocabulary[] = {"the ", "crunch ", "table ", "of ", "codes ", "\n"};
  while (words.size() < 400000) {
    const char* w = vocabulary[rng() % 6];
    words.insert(words.end(), w, w + std::char_traits<char>::length(w));
  }
  inputs.push_back(words);
  for (const Bytes& in : inputs) {
    Bytes out = uncrunch_all(testfiles::crunched(in));
    ASSERT_EQ(out.size(), in.size());
    EXPECT_TRUE(out == in);
  }
}

// The decoder's rules spelled out with the stack walk alone (no string cache);
// false when the walk would overflow the stack.
bool reference_uncrunch(const Bytes& stream, Bytes* out) {
  table_init();
  entries_left = CRUNCH_NEW_ENTRIES;
  std::vector<int> codes;
  for (size_t i = 0; i + 1 < stream.size(); i += 3) {
    codes.push_back((stream[i] << 4) | (stream[i + 1] >> 4));
    if (i + 2 < stream.size()) codes.push_back(((stream[i + 1] & 0xF) << 8) | stream[i + 2]);
  }
  if (codes.empty()) return true;
  unsigned prev = static_cast<unsigned>(codes[0]);
  unsigned char prev_first = crunch_table[prev].follower;
  out->push_back(prev_first);
  for (size_t k = 1; k < codes.size(); ++k) {
    Bytes stack;
    unsigned slot = static_cast<unsigned>(codes[k]);
    if (!crunch_table[slot].used) {
      stack.push_back(prev_first);
      slot = prev;
    }
    while (crunch_table[slot].predecessor != NO_PREDECESSOR) {
      stack.push_back(crunch_table[slot].follower);
      if (stack.size() >= DECODE_STACK_SIZE) return false;
      slot = crunch_table[slot].predecessor;
    }
    prev_first = crunch_table[slot].follower;
    stack.push_back(prev_first);
    if (stack.size() >= DECODE_STACK_SIZE) return false;
    if (entries_left != 0) {
      entry_add(prev, prev_first);
      --entries_left;
    }
    prev = static_cast<unsigned>(codes[k]);
    out->insert(out->end(), stack.rbegin(), stack.rend());
  }
  return true;
}

TEST(Uncrunch, GarbageStreamsDecodeAsTheWalkDecodes) {
  // Whatever the codes, decoding ends at the stored size with the bytes and
  // table the plain walk gives (or the walk overflows, checked elsewhere).
  std::mt19937 rng(9);
  int compared = 0;
  for (int n = 0; n < 300; ++n) {
    Bytes stream(1 + rng() % 900);
    // Small codes hit empty slots less often; mix both kinds.
    for (auto& b : stream) b = static_cast<unsigned char>(n % 2 ? rng() : rng() % 16);
    Bytes expected;
    if (!reference_uncrunch(stream, &expected)) continue;
    static CrunchEntry reference_table[CRUNCH_TABLE_SIZE];
    std::memcpy(reference_table, crunch_table, sizeof crunch_table);
    EXPECT_EQ(uncrunch_all(stream), expected) << "stream " << n;
    EXPECT_EQ(std::memcmp(reference_table, crunch_table, sizeof crunch_table), 0) << "stream " << n;
    ++compared;
  }
  EXPECT_GT(compared, 250);
}

TEST(Uncrunch, LongStringsAreWalked) {
  // 20000 equal bytes make strings far longer than any cached one.
  Bytes in(20000, 0x90);
  const Bytes stream = testfiles::crunched(in);
  Bytes expected;
  ASSERT_TRUE(reference_uncrunch(stream, &expected));
  EXPECT_EQ(expected, in);
  EXPECT_EQ(uncrunch_all(stream), in);
}

using UncrunchDeathTest = ::testing::Test;

TEST_F(UncrunchDeathTest, PredecessorCircleOverflowsTheStack) {
  // Codes 165, 900, 128, 900: 900 is empty when first read, so the next step
  // adds (900, 0x03) in its home slot, which is 900 itself; reading 900 again
  // walks that circle.
  table_init();
  ASSERT_EQ(crunch_hash(900, 0x03), 900u);
  ASSERT_FALSE(crunch_table[900].used);
  ASSERT_EQ(single_byte_code[0x03], 128);
  EXPECT_EXIT(uncrunch_all({0x0A, 0x53, 0x84, 0x08, 0x03, 0x84}), ::testing::ExitedWithCode(1),
              "\nABORT: Stack overflow\n$");
}

TEST_F(UncrunchDeathTest, StackHoldsAtMost4095Bytes) {
  uncrunch_start();
  for (int i = 0; i < DECODE_STACK_SIZE - 1; ++i) decode_push(i);
  EXPECT_EQ(decode_pop(), (DECODE_STACK_SIZE - 2) & 0xFF);
  decode_push(0);
  EXPECT_EXIT(decode_push(1), ::testing::ExitedWithCode(1), "Stack overflow");
  while (decode_pop() >= 0) {
  }
  EXPECT_EQ(decode_pop(), -1);
}

}  // namespace
