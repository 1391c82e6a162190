// A crunched form that the analysis only counted, once it had grown past the
// packed stream: when it wins after all it is made again, and the entry is
// the one a crunch written throughout gives, on one thread or two.
#include <gtest/gtest.h>

#include <cstring>

#include "archiver/packing/pack.h"
#include "archiver/packing/test_files.h"
#include "archiver/packing/unpack.h"

namespace {

using testfiles::Bytes;

Bytes wordy(size_t n, uint32_t seed) {
  static const char* const words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon ", "zeta, ", "eta. "};
  Bytes out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 7];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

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

}  // namespace
