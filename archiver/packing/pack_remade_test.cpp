// The crunched form during the analysis: only counted once it has grown past
// the packed stream, made again when it wins after all, and given up only
// when it can no longer win; the entry is the one a full analysis gives, on
// one thread or two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "archiver/packing/pack.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/squeeze.h"
#include "archiver/packing/test_files.h"
#include "archiver/packing/unpack.h"

namespace {

using testfiles::Bytes;

using testfiles::wordy;

TEST(PackRemade, ACrunchThatLostForAWhileAndThenWinsIsTheWholeStream) {
  PackContext* c = pack_context_new(&PROGRAM_STOPS);
  ASSERT_NE(c, nullptr);
  const struct {
    const char* what;
    Bytes input;
    unsigned char stowage;
  } cases[] = {
      // Words fill the table, random bytes make the form longer than the
      // packed stream so far, a long tail of the same words wins it back.
      {"wins back", testfiles::concat({wordy(60000, 1), testfiles::random_bytes(300000, 2), wordy(3000000, 3)}),
       STOWAGE_CRUNCHED},
      {"never back", testfiles::random_bytes(600000, 2), STOWAGE_STORED},
  };
  for (const auto& k : cases) {
    const Bytes crunched = testfiles::crunched(testfiles::packed_by_byte(k.input));
    for (bool second_thread : {false, true}) {
      File* source = testfiles::file_holding(k.input);
      File* archive = testfiles::file_holding({});
      ArchiveHeader h{};
      c->keep_words = true;
      c->second_thread = second_thread;
      ASSERT_TRUE(pack_entry(*c, source, archive, &h)) << k.what;
      ASSERT_EQ(c->stowage, k.stowage) << k.what << ", second thread " << second_thread;
      const Bytes data = testfiles::contents_of(archive);
      EXPECT_EQ(data, k.stowage == STOWAGE_CRUNCHED ? crunched : k.input) << k.what << ", second thread " << second_thread;
      EXPECT_EQ(h.stored_size, static_cast<int32_t>(data.size())) << k.what;
      EXPECT_EQ(h.file_length, static_cast<int32_t>(k.input.size())) << k.what;

      File* in = testfiles::file_holding(data);
      File* out = testfiles::file_holding({});
      current_stowage = c->stowage;
      EXPECT_EQ(unpack_entry(in, out, h), 0) << k.what;
      EXPECT_EQ(testfiles::contents_of(out), k.input) << k.what;
      for (File* f : {source, archive, in, out}) file_close(f);
    }
  }
  pack_context_free(c);
}

// Random bytes fill the table with pairs and few strings of three bytes or
// more; the tail is those longest strings one after another (picked at
// random, so that squeezing gains little). The form has grown far past the
// packed stream by the end of the noise and wins back slowly, each code of
// the tail standing for up to the longest string: a give-up that counts on
// shorter codes gives up too early.
Bytes noise_then_longest_strings(size_t noise, size_t tail) {
  Bytes out = testfiles::random_bytes(noise, 21);
  crunch_start();
  crunch_block(out.data(), out.size(), nullptr);
  std::vector<Bytes> strings;
  for (int s = 0; s < CRUNCH_TABLE_SIZE; ++s) {
    Bytes string;
    for (int k = s; k != NO_PREDECESSOR; k = crunch_table[k].predecessor) string.push_back(crunch_table[k].follower);
    std::reverse(string.begin(), string.end());
    if (string.size() >= 3) strings.push_back(string);
  }
  std::mt19937 rng(22);
  while (out.size() < noise + tail) {
    const Bytes& string = strings[rng() % strings.size()];
    out.insert(out.end(), string.begin(), string.end());
  }
  return out;
}

TEST(PackRemade, ACrunchWinningByLittleAfterAFullTableIsNotGivenUp) {
  PackContext* c = pack_context_new(&PROGRAM_STOPS);
  ASSERT_NE(c, nullptr);
  for (size_t tail : {size_t{300000}, size_t{700000}, size_t{1500000}}) {
    const Bytes input = noise_then_longest_strings(300000, tail);
    const Bytes packed = testfiles::packed_by_byte(input);
    const Bytes crunched = testfiles::crunched(packed);
    squeeze_reset();
    squeeze_count_block(packed.data(), packed.size());
    const int64_t squeezed = squeeze_predict();
    const int64_t size = static_cast<int64_t>(crunched.size());
    const bool wins = size < static_cast<int64_t>(input.size()) && size <= static_cast<int64_t>(packed.size()) &&
                      size <= squeezed;
    for (bool second_thread : {false, true}) {
      File* source = testfiles::file_holding(input);
      File* archive = testfiles::file_holding({});
      ArchiveHeader h{};
      c->keep_words = true;
      c->second_thread = second_thread;
      ASSERT_TRUE(pack_entry(*c, source, archive, &h));
      EXPECT_EQ(c->stowage == STOWAGE_CRUNCHED, wins) << "tail " << tail << ": crunched " << crunched.size()
                                                      << ", packed " << packed.size() << ", squeezed " << squeezed;
      if (wins) {
        EXPECT_EQ(testfiles::contents_of(archive), crunched) << "tail " << tail;
      }
      file_close(source);
      file_close(archive);
    }
  }
  pack_context_free(c);
}

}  // namespace
