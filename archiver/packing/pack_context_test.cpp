// Pack contexts: each owns its encoders, so files packed side by side come
// out as packed one at a time, and a context keeps its words for the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archiver/packing/pack.h"
#include "archiver/packing/test_files.h"

namespace {

using testfiles::Bytes;

using testfiles::wordy;

// Bytes of twelve values at random: squeezing wins.
Bytes few_values(Bytes b) {
  for (auto& byte : b) byte = static_cast<unsigned char>(byte % 12);
  return b;
}

struct Contexts : ::testing::Test {
  PackContext* a = pack_context_new(&PROGRAM_STOPS);
  PackContext* b = pack_context_new(&PROGRAM_STOPS);
  void TearDown() override {
    pack_context_free(a);
    pack_context_free(b);
  }
};

TEST_F(Contexts, EncodersFedByTurnsGiveEachStreamItsOwnForm) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const Bytes one = wordy(300000, 1);
  const Bytes two = testfiles::concat({wordy(100000, 7), testfiles::random_bytes(150000, 3)});
  File* out_one = testfiles::file_holding({});
  File* out_two = testfiles::file_holding({});
  crunch_start(a->crunch);
  squeeze_reset(a->squeeze);
  crunch_start(b->crunch);
  squeeze_reset(b->squeeze);
  constexpr size_t BLOCK = 50000;  // both passes of the direct index within one block
  for (size_t at = 0; at < one.size() || at < two.size(); at += BLOCK) {
    if (at < one.size()) {
      const size_t n = std::min(BLOCK, one.size() - at);
      crunch_block(a->crunch, one.data() + at, n, out_one);
      squeeze_count_block(a->squeeze, one.data() + at, n);
    }
    if (at < two.size()) {
      const size_t n = std::min(BLOCK, two.size() - at);
      crunch_block(b->crunch, two.data() + at, n, out_two);
      squeeze_count_block(b->squeeze, two.data() + at, n);
    }
  }
  crunch_finish(a->crunch, out_one);
  crunch_finish(b->crunch, out_two);
  EXPECT_EQ(testfiles::contents_of(out_one), testfiles::crunched(one));
  EXPECT_EQ(testfiles::contents_of(out_two), testfiles::crunched(two));

  const int32_t predicted_one = squeeze_predict(a->squeeze);
  const int32_t predicted_two = squeeze_predict(b->squeeze);
  squeeze_reset();
  squeeze_count_block(one.data(), one.size());
  EXPECT_EQ(predicted_one, squeeze_predict());
  squeeze_reset();
  squeeze_count_block(two.data(), two.size());
  EXPECT_EQ(predicted_two, squeeze_predict());
  file_close(out_one);
  file_close(out_two);
}

// The words a context keeps are the ones the program prints, and the entry
// is the same, for each of the four methods.
TEST_F(Contexts, KeptWordsAndEntryMatchThePrintedPacking) {
  ASSERT_NE(a, nullptr);
  const struct {
    const char* what;
    unsigned char stowage;
    Bytes input;
  } cases[] = {
      {"stored", STOWAGE_STORED, testfiles::random_bytes(5000, 9)},
      {"packed", STOWAGE_PACKED, testfiles::concat({testfiles::random_bytes(3000, 4), testfiles::repeat(4000, 'x')})},
      {"squeezed", STOWAGE_SQUEEZED, few_values(testfiles::random_bytes(5000, 5))},
      {"crunched", STOWAGE_CRUNCHED, wordy(200000, 2)},
  };
  for (const auto& c : cases) {
    const Bytes& input = c.input;
    const testfiles::PackedEntry printed = testfiles::pack_buffer(input);
    File* source = testfiles::file_holding(input);
    File* archive = testfiles::file_holding({});
    ArchiveHeader h{};
    a->keep_words = true;
    ASSERT_TRUE(pack_entry(*a, source, archive, &h)) << c.what;
    EXPECT_EQ(std::string(a->words), printed.out) << c.what;
    EXPECT_EQ(printed.stowage, c.stowage) << c.what;
    EXPECT_EQ(a->stowage, printed.stowage) << c.what;
    EXPECT_EQ(h.stored_size, printed.h.stored_size) << c.what;
    EXPECT_EQ(h.crc, printed.h.crc) << c.what;
    EXPECT_EQ(testfiles::contents_of(archive), printed.data) << c.what;
    file_close(source);
    file_close(archive);
  }
}

}  // namespace
