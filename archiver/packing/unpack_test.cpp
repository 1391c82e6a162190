// Unpack dispatcher: every route, with and without output, the checksum
// verdict, unknown codes and where the input is left for the next header.
#include "archiver/packing/unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archiver/common/run_state.h"
#include "archiver/format/crc16.h"
#include "archiver/packing/crunch.h"
#include "archiver/packing/crunch_table.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/test_files.h"
#include "archiver/packing/uncrunch.h"
#include "archiver/packing/reference/crunch_reference.h"
#include "archiver/packing/reference/runlength_reference.h"
#include "archiver/packing/reference/unsqueeze_reference.h"

namespace {

using testfiles::Bytes;
using testfiles::concat;
using testfiles::crunched;

// run puts these two bytes right behind the stored data, so a route that reads too far takes them
// as data, and one that leaves the input at the wrong place shows it in input_at.
const Bytes kNextHeader = {0x1A, 0x00};

// The checksum and the length describe the restored bytes, not the stored ones. Tests that need an
// unsound header alter a field of the result afterwards.
ArchiveHeader header_for(const char* name, const Bytes& stored, const Bytes& original) {
  ArchiveHeader h{};
  // At most NAME_FIELD_SIZE - 1 bytes are copied into a zeroed header, so the field keeps its
  // ending zero.
  std::strncpy(h.name, name, NAME_FIELD_SIZE - 1);
  h.stored_size = static_cast<int32_t>(stored.size());
  h.crc = crc16_block(0, original.data(), original.size());
  h.file_length = static_cast<int32_t>(original.size());
  return h;
}

// written stays empty when the run had no output, so tests of restored bytes look at it only when
// they gave one.
struct Outcome {
  int result;
  Bytes written;
  int64_t input_at;  // where the input stands afterwards
  std::string printed;
};

// Runs unpack_entry over stored data followed by an end mark.
Outcome run(unsigned char stowage, const Bytes& stored, const ArchiveHeader& h, bool with_output) {
  File* input = testfiles::file_holding(concat({stored, kNextHeader}));
  File* output = with_output ? testfiles::file_holding({}) : nullptr;
  // The stowage code is no part of the header: unpack_entry takes it from this global, which must
  // be set before the call.
  current_stowage = stowage;
  ::testing::internal::CaptureStdout();
  Outcome o;
  o.result = unpack_entry(input, output, h);
  // Messages go out through fputs, so stdio's buffer is emptied before the captured text is taken.
  std::fflush(stdout);
  o.printed = ::testing::internal::GetCapturedStdout();
  // The stored data begins at offset 0 of its file, so a right position equals the stored size.
  o.input_at = file_tell(input);
  if (output != nullptr) {
    o.written = testfiles::contents_of(output);
    file_close(output);
  }
  file_close(input);
  return o;
}

// stored is what the archive holds and original what must come out of it; the case's header is
// made from both.
struct RouteCase {
  const char* what;
  unsigned char stowage;
  Bytes stored;
  Bytes original;
};

TEST(UnpackEntry, EveryRouteRestoresTheFileAndLeavesTheInputAtTheNextHeader) {
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  // The stored route takes this as blocks of 16384, 16384 and 7232 bytes.
  const Bytes big(40000, 0x5A);  // more than one copy block
  // In the packed case 0x41 is written as a literal and the count 5 includes it, so four more
  // follow before 0x42. The plain crunched route must leave the same flag and count alone. Three
  // codes fill four and a half bytes, so the odd case ends in half a byte that the decoder has to
  // drop.
  const RouteCase cases[] = {
      {"stored, size 0", STOWAGE_STORED, {}, {}},
      {"stored", STOWAGE_STORED, hello, hello},
      {"stored in blocks", STOWAGE_STORED, big, big},
      {"old stored code", STOWAGE_STORED_OLD, hello, hello},
      {"packed", STOWAGE_PACKED, {0x41, 0x90, 0x05, 0x42}, {0x41, 0x41, 0x41, 0x41, 0x41, 0x42}},
      {"squeezed",
       STOWAGE_SQUEEZED,
       {0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0xBE, 0xFF, 0x6F, 0xFF, 0xFB, 0xFF, 0xFF, 0xFE, 0xD8},
       {0x41, 0x41, 0x41, 0x41}},
      {"crunched plain", STOWAGE_CRUNCHED_PLAIN, crunched({'A', 'B', 'A', 'B', 'A', 'B', 'A'}),
       {'A', 'B', 'A', 'B', 'A', 'B', 'A'}},
      {"crunched plain keeps flags", STOWAGE_CRUNCHED_PLAIN, crunched({0x41, 0x90, 0x05}),
       {0x41, 0x90, 0x05}},
      {"crunched, odd number of codes", STOWAGE_CRUNCHED, crunched({0x41, 0x90, 0x05}),
       {0x41, 0x41, 0x41, 0x41, 0x41}},
      {"crunched, even number of codes", STOWAGE_CRUNCHED, crunched({0x41, 0x90, 0x05, 0x42}),
       {0x41, 0x41, 0x41, 0x41, 0x41, 0x42}},
  };
  for (const RouteCase& c : cases) {
    ArchiveHeader h = header_for("FILE.TXT", c.stored, c.original);
    // Without an output the sink still checksums and counts, so verdict and input position must be
    // the same as with one.
    for (bool with_output : {true, false}) {
      Outcome o = run(c.stowage, c.stored, h, with_output);
      EXPECT_EQ(o.result, 0) << c.what;
      EXPECT_EQ(o.printed, "") << c.what;
      EXPECT_EQ(o.input_at, static_cast<int64_t>(c.stored.size())) << c.what;
      if (with_output) {
        EXPECT_TRUE(o.written == c.original) << c.what;
      }
    }
  }
}

TEST(UnpackEntry, LargeEntriesComeBackAcrossBlockBoundaries) {
  // Runs of every length up to 600 (flags among them) between random stretches.
  std::mt19937 rng(21);
  Bytes original;
  while (original.size() < 300000) {
    // Lengths run from 0 to 599. Those above 255 do not fit one count byte, so such a run cannot
    // be packed as a single count.
    size_t len = rng() % 600;
    unsigned char b = (rng() % 3 == 0) ? 0x90 : static_cast<unsigned char>(rng());
    original.insert(original.end(), len, b);
    for (int i = rng() % 40; i > 0; --i) original.push_back(static_cast<unsigned char>(rng()));
  }
  // Serves both as the stored data of the packed route and as the input of the crunch for the
  // route that undoes both layers. All four routes must end at the same original.
  const Bytes packed = testfiles::packed_by_byte(original);
  const struct {
    unsigned char stowage;
    Bytes stored;
  } routes[] = {{STOWAGE_STORED, original},
                {STOWAGE_PACKED, packed},
                {STOWAGE_CRUNCHED_PLAIN, crunched(original)},
                {STOWAGE_CRUNCHED, crunched(packed)}};
  for (const auto& r : routes) {
    ArchiveHeader h = header_for("BIG.BIN", r.stored, original);
    Outcome o = run(r.stowage, r.stored, h, true);
    EXPECT_EQ(o.result, 0) << int(r.stowage);
    EXPECT_EQ(o.input_at, static_cast<int64_t>(r.stored.size())) << int(r.stowage);
    ASSERT_EQ(o.written.size(), original.size()) << int(r.stowage);
    EXPECT_TRUE(o.written == original) << int(r.stowage);
  }
}

// The crunched stream decoded by the plain walk of the format (no string
// cache, no blocks): the packed stream, as far as the first string too long
// for the stack (then *overflow is set).
Bytes walk_uncrunch(const Bytes& stream, bool* overflow) {
  // Static, so it still holds the slots of the stream before; table_init has to rebuild it before
  // a code is looked up.
  static CrunchTable t;
  table_init(t);
  t.entries_left = CRUNCH_NEW_ENTRIES;
  *overflow = false;
  Bytes out;
  std::vector<unsigned> codes;
  // Two 12-bit codes share three bytes: 0xAB 0xC1 0x23 gives 0xABC and 0x123. The first needs two
  // bytes and the second the third, so a lone last byte or a left-over half byte yields no code.
  for (size_t i = 0; i + 1 < stream.size(); i += 3) {
    codes.push_back((stream[i] << 4) | (stream[i + 1] >> 4));
    if (i + 2 < stream.size()) codes.push_back(((stream[i + 1] & 0xF) << 8) | stream[i + 2]);
  }
  if (codes.empty()) return out;
  unsigned prev = codes[0];
  // The first code has no string before it: it adds no slot and yields just its follower, without
  // a walk, whatever slot a damaged stream names.
  unsigned char prev_first = t.entry[prev].follower;
  out.push_back(prev_first);
  for (size_t k = 1; k < codes.size(); ++k) {
    Bytes stack;
    unsigned slot = codes[k];
    // An empty slot means the code names the string about to be added: the previous string
    // followed by its own first byte. That byte is pushed first because the stack runs from last
    // to first. With codes 165 and 3359, 0x41 is pushed, then the walk from 165 pushes 0x41 again,
    // and the string is two bytes long.
    if (!t.entry[slot].used) {
      stack.push_back(prev_first);
      slot = prev;
    }
    for (;;) {
      const bool single = t.entry[slot].predecessor == NO_PREDECESSOR;
      stack.push_back(t.entry[slot].follower);
      // Tested after each push, the string's first byte included, so 4095 bytes is the longest
      // string that passes. This is also what ends a walk in a circle.
      if (stack.size() >= DECODE_STACK_SIZE) {
        *overflow = true;
        // Nothing of the string that overflows is put out; the strings before it stay, as they do
        // in the decoder under test.
        return out;
      }
      if (single) break;
      slot = t.entry[slot].predecessor;
    }
    // The last byte pushed is the first of the string. It completes the new slot below, and the
    // next code needs it if its slot is empty.
    prev_first = stack.back();
    // The addition has to follow the walk, which finds the byte to add. Once CRUNCH_NEW_ENTRIES
    // additions are made the table stays as it is, and codes are still decoded.
    if (t.entries_left != 0) {
      entry_add(t, prev, prev_first);
      --t.entries_left;
    }
    // Takes the code as read, not slot, which the walk has moved to the single byte at the chain's
    // end.
    prev = codes[k];
    out.insert(out.end(), stack.rbegin(), stack.rend());
  }
  return out;
}

// The run-length layer undone a byte at a time.
Bytes unpack_runs_by_byte(const Bytes& packed) {
  Bytes out;
  bool count_next = false;
  // A stream that begins with a flag has no byte to repeat yet: a count of 5 there gives four
  // zeros.
  unsigned char repeat = 0;
  for (unsigned char c : packed) {
    if (count_next) {
      count_next = false;
      // A count of 0 stands for the byte 0x90 itself. repeat keeps its value, so in 0x41 0x90 0x00
      // 0x90 0x03 the last count adds two more 0x41.
      if (c == 0) {
        out.push_back(0x90);
      } else {
        // The first copy went out as a literal, so a count of 5 adds four and a count of 1 adds
        // none.
        out.insert(out.end(), c - 1u, repeat);
      }
    } else if (c == 0x90) {
      count_next = true;
    } else {
      out.push_back(c);
      repeat = c;
    }
  }
  // A flag with no count behind it, as a cut stream may leave, puts out nothing.
  return out;
}

// Crunched entries, sound and damaged, with and without the run-length
// layer: the bytes written are the plain walk's, the verdict the checksum's,
// or "damaged" where the walk overflows its stack.
TEST(UnpackEntry, CrunchedEntriesRestoreWhatThePlainWalkGives) {
  std::mt19937 rng(23);
  // Packed streams full of flags: runs of every length, flags as literals,
  // counts at string and block boundaries.
  Bytes runs;
  while (runs.size() < 200000) {
    const size_t len = rng() % 300;
    // A quarter of the runs are flags, and a third of the others blanks, so escaped flags, counts
    // and repeated strings all come up often.
    const unsigned char b = rng() % 4 == 0 ? 0x90 : rng() % 3 == 0 ? 0x20 : static_cast<unsigned char>(rng());
    runs.insert(runs.end(), len, b);
    for (int i = rng() % 30; i > 0; --i) runs.push_back(static_cast<unsigned char>(rng() % 8 == 0 ? 0x90 : rng()));
  }
  Bytes words;
  // A few words repeated at random let the crunch build longer strings, while the tabs, blanks and
  // newlines give short runs to the layer below.
  const char* vocabulary[] = {"int ", "\t\t", "        ", "return ", "0;\n", "\n\n\n\n"};
  while (words.size() < 120000) {
    const char* w = vocabulary[rng() % 6];
    words.insert(words.end(), w, w + std::strlen(w));
  }
  const Bytes sound_runs = crunched(testfiles::packed_by_byte(runs));
  const Bytes sound_words = crunched(testfiles::packed_by_byte(words));
  const Bytes sound_raw = crunched(runs);  // flags and counts as the crunch saw them

  struct Case {
    std::string what;
    Bytes stream;
  };
  std::vector<Case> cases = {
      {"runs", sound_runs},
      {"words", sound_words},
      {"raw flags", sound_raw},
      {"one code", {0x0A, 0x50}},
      {"a predecessor circle", {0x0A, 0x53, 0x84, 0x08, 0x03, 0x84}},
  };
  for (const Bytes* sound : {&sound_runs, &sound_words, &sound_raw}) {
    // Cuts of 1, 2 and 3 bytes end the stream at each place within a group of three bytes; the
    // other two lose about a third and half of it.
    for (size_t cut : {size_t{1}, size_t{2}, size_t{3}, sound->size() / 3, sound->size() / 2 + 1}) {
      cases.push_back({"cut " + std::to_string(cut), Bytes(sound->begin(), sound->end() - static_cast<ptrdiff_t>(cut))});
    }
    for (int n = 0; n < 6; ++n) {
      Bytes hurt = *sound;
      // The mask is 1 to 255, never 0, so a hit changes its byte. The six streams take 1, 4, 7,
      // 10, 13 and 16 hits.
      for (int k = 0; k < 1 + n * 3; ++k) hurt[rng() % hurt.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
      cases.push_back({"damaged " + std::to_string(n), hurt});
    }
  }
  for (int n = 0; n < 40; ++n) {
    Bytes noise(1 + rng() % 30000);
    // Odd streams use all byte values. Even ones stay below 16, which makes the first code of each
    // group a multiple of 16 up to 240, while the second can reach 3855.
    for (auto& b : noise) b = static_cast<unsigned char>(n % 2 ? rng() : rng() % 16);
    cases.push_back({"noise " + std::to_string(n), noise});
  }
  // The circle behind a sound start.
  cases.push_back({"circle after text", concat({Bytes(sound_words.begin(), sound_words.begin() + 3000),
                                                {0x0A, 0x53, 0x84, 0x08, 0x03, 0x84}})});

  int overflows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool overflow;
    // One walk serves both routes: the plain route must write this stream itself, the other the
    // same stream with its runs undone.
    const Bytes packed = walk_uncrunch(c.stream, &overflow);
    overflows += overflow;
    for (bool run_length : {true, false}) {
      SCOPED_TRACE(run_length ? "with runs" : "plain");
      const Bytes expected = run_length ? unpack_runs_by_byte(packed) : packed;
      // The header is made from what the walk gave, so even a damaged stream must pass checksum
      // and length when it is decoded as the walk decodes it.
      const ArchiveHeader h = header_for("WORK.TXT", c.stream, expected);
      Outcome o = run(run_length ? STOWAGE_CRUNCHED : STOWAGE_CRUNCHED_PLAIN, c.stream, h, true);
      // The fault is reported ahead of the checksum, which would match here. The bare circle gives
      // 0x41 0x41 0x41 0x03 before its fault, and those four bytes are still written.
      EXPECT_EQ(o.result, overflow ? UNPACK_DAMAGED : 0);
      ASSERT_EQ(o.written.size(), expected.size());
      EXPECT_TRUE(o.written == expected);
      // Holds after an overflow too, where the decoder may stop early and the rest of the stored
      // data is skipped.
      EXPECT_EQ(o.input_at, static_cast<int64_t>(c.stream.size()));
    }
  }
  // Keeps the damaged verdict from going untested: besides the bare circle at least one more
  // stream has to overflow.
  EXPECT_GE(overflows, 2);
}

// Squeezed entries, sound, cut and with a damaged bit stream: the bytes
// written are the tree walk's, a bit at a time, with runs undone a byte at a
// time.
TEST(UnpackEntry, SqueezedEntriesRestoreWhatTheTreeWalkGives) {
  std::mt19937 rng(29);
  Bytes runs;
  while (runs.size() < 150000) {
    runs.insert(runs.end(), rng() % 200, rng() % 3 == 0 ? 0x90 : static_cast<unsigned char>(rng() % 40));
    for (int i = rng() % 70; i > 0; --i) runs.push_back(static_cast<unsigned char>(rng() % 40));
  }
  std::vector<std::pair<std::string, Bytes>> cases;
  for (const Bytes& input : {runs, testfiles::wordy(90000, 3)}) {
    const Bytes sound = testfiles::squeezed(input).bytes;
    // The tree takes a two-byte count, low byte first, and four bytes a node: the three nodes of
    // the small squeezed case above make 14 bytes, leaving one byte of codes.
    const size_t tree = 2 + 4 * static_cast<size_t>(sound[0] | (sound[1] << 8));
    cases.push_back({"sound", sound});
    // Even the largest cut takes only half of the bytes behind the tree, so the tree stays whole.
    for (size_t cut : {size_t{1}, size_t{5}, (sound.size() - tree) / 2}) {
      cases.push_back({"cut " + std::to_string(cut), Bytes(sound.begin(), sound.end() - static_cast<ptrdiff_t>(cut))});
    }
    for (int n = 0; n < 5; ++n) {
      Bytes hurt = sound;
      // Hits fall behind the tree only. The walk can then go wrong but never leave the tree, which
      // is why the result below is 0 for damaged streams as well.
      for (int k = 0; k < 1 + n * 4; ++k) hurt[tree + rng() % (hurt.size() - tree)] ^= static_cast<unsigned char>(1 + rng() % 255);
      cases.push_back({"damaged " + std::to_string(n), hurt});
    }
  }
  for (const auto& [what, stream] : cases) {
    SCOPED_TRACE(what);
    File* f = testfiles::file_holding(stream);
    // The walk's reader counts this global down, so it must be set before the start, which already
    // reads the tree.
    stored_bytes_left = static_cast<int32_t>(stream.size());
    unsqueeze_walk_start(f);
    Bytes packed;
    for (int c = unsqueeze_walk_next(f); c >= 0; c = unsqueeze_walk_next(f)) packed.push_back(static_cast<unsigned char>(c));
    file_close(f);
    const Bytes expected = unpack_runs_by_byte(packed);
    const ArchiveHeader h = header_for("NOTES.TXT", stream, expected);
    Outcome o = run(STOWAGE_SQUEEZED, stream, h, true);
    EXPECT_EQ(o.result, 0);
    ASSERT_EQ(o.written.size(), expected.size());
    EXPECT_TRUE(o.written == expected);
    EXPECT_EQ(o.input_at, static_cast<int64_t>(stream.size()));
  }
}

// One flipped bit of the checksum is enough to fail. Nothing is cut from the output, as the six
// bytes restored are no more than the header's length.
TEST(UnpackEntry, ChecksumMismatchWarnsAfterWritingEverything) {
  const Bytes stored = {0x41, 0x90, 0x05, 0x42};
  ArchiveHeader h = header_for("BAD.TXT", stored, {0x41, 0x41, 0x41, 0x41, 0x41, 0x42});
  h.crc ^= 0x0100;
  for (bool with_output : {true, false}) {
    Outcome o = run(STOWAGE_PACKED, stored, h, with_output);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.printed, "WARNING: File BAD.TXT fails CRC check\n");
    EXPECT_EQ(o.input_at, 4);
    if (with_output) {
      EXPECT_EQ(o.written, Bytes({0x41, 0x41, 0x41, 0x41, 0x41, 0x42}));
    }
  }
}

TEST(UnpackEntry, TruncatedArchiveShowsAsAChecksumMismatch) {
  const Bytes data = {1, 2, 3, 4, 5, 6};
  ArchiveHeader h = header_for("CUT.BIN", data, data);
  h.stored_size = 100;  // more than the archive holds
  // Built by hand instead of through run, which would put an end mark where this archive has to
  // end.
  File* input = testfiles::file_holding(data);
  File* output = testfiles::file_holding({});
  current_stowage = STOWAGE_STORED;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(unpack_entry(input, output, h), 0);  // all of it arrived: the checksum holds
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(testfiles::contents_of(output), data);
  file_close(output);
  file_close(input);

  // Here the end mark behind is taken as data, and the sum differs.
  Outcome o = run(STOWAGE_STORED, {}, h, false);
  // The two bytes of the end mark also miss the length of 6, but the checksum is tested first and
  // its message is the only one.
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.printed, "WARNING: File CUT.BIN fails CRC check\n");
}

// sound tells whether the length is accepted when the checksum is right; a wrong checksum fails
// every case.
struct LengthCase {
  const char* what;
  unsigned char stowage;
  Bytes stored;
  Bytes decoded;       // what the stored data restores to (its checksum is the header's)
  int32_t file_length;  // the header's length
  bool sound;
};

// The bytes an entry restores are counted: a count other than the header's
// length fails like a checksum. Bytes the checksum proves right are all
// written; with a wrong checksum no more than the length is kept.
TEST(UnpackEntry, TheRestoredLengthMustBeTheHeadersLength) {
  // Each group is a literal zero and a count of 255, which adds 254 more: 300 packed bytes restore
  // to 25500.
  Bytes zeros_packed;  // 100 runs of 255 zeros
  for (int i = 0; i < 100; ++i) zeros_packed.insert(zeros_packed.end(), {0x00, 0x90, 0xFF});
  const Bytes zeros(25500, 0x00);
  const Bytes five = {1, 2, 3, 4, 5};
  const LengthCase cases[] = {
      {"packed, far more than the length", STOWAGE_PACKED, zeros_packed, zeros, 10, false},
      {"packed, the length exactly", STOWAGE_PACKED, zeros_packed, zeros, 25500, true},
      {"crunched, more than the length", STOWAGE_CRUNCHED, crunched(zeros_packed), zeros, 1, false},
      {"stored, more than the length", STOWAGE_STORED, five, five, 3, false},
      {"stored, less than the length", STOWAGE_STORED, five, five, 100, false},
      {"negative length", STOWAGE_STORED, five, five, -1, false},
      {"old code: the stored size is the length", STOWAGE_STORED_OLD, five, five, 0, true},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool crc_right : {true, false}) {
      SCOPED_TRACE(crc_right ? "checksum right" : "checksum wrong");
      ArchiveHeader h = header_for("LONG.TXT", c.stored, c.decoded);
      h.file_length = c.file_length;
      if (!crc_right) h.crc ^= 1;
      const bool sound = c.sound && crc_right;
      for (bool with_output : {true, false}) {
        // The flag is shared by the whole run and unpack_entry does not clear it, so a failure
        // noted by the case before would show here.
        run_failed = false;
        Outcome o = run(c.stowage, c.stored, h, with_output);
        EXPECT_EQ(o.result, sound ? 0 : 1);
        EXPECT_EQ(o.printed, sound        ? ""
                             : crc_right ? "WARNING: File LONG.TXT fails length check\n"
                                         : "WARNING: File LONG.TXT fails CRC check\n");
        // Only a length failure notes the run as failed inside unpack_entry; a checksum failure is
        // told by its result alone.
        EXPECT_EQ(run_failed, crc_right && !c.sound);
        EXPECT_EQ(o.input_at, static_cast<int64_t>(c.stored.size()));
        if (with_output) {
          // With a wrong checksum the output is cut back after writing: 25500 zeros under a length
          // of 10 leave 10 bytes, and a negative length leaves none. A length of 100 cuts nothing
          // from five bytes. The old stored code goes by the stored size, so its length field of 0
          // does not matter.
          const size_t limit = crc_right || c.stowage == STOWAGE_STORED_OLD ? c.decoded.size()
                               : c.file_length < 0                         ? 0
                                                   : static_cast<size_t>(c.file_length);
          const Bytes expected(c.decoded.begin(),
                               c.decoded.begin() + static_cast<ptrdiff_t>(std::min(limit, c.decoded.size())));
          EXPECT_EQ(o.written, expected);
        }
      }
    }
  }
  // Leaves the shared flag clear for the tests that follow in the same process.
  run_failed = false;
}

TEST(UnpackEntry, UnknownCodesAreSkippedBySeek) {
  const Bytes stored = {9, 8, 7, 6, 5};
  // None of these has a case in the dispatcher's switch, so no decoder starts and the five stored
  // bytes are passed over unread.
  for (unsigned char code : {0, 7, 200}) {
    ArchiveHeader h = header_for("NEW.FMT", stored, stored);
    Outcome o = run(code, stored, h, true);
    EXPECT_EQ(o.result, 1) << int(code);
    EXPECT_EQ(o.printed,
              "I don't know how to unpack file NEW.FMT\nI think you need a newer version of WEX\n")
        << int(code);
    EXPECT_EQ(o.input_at, 5) << int(code);
    EXPECT_EQ(o.written, Bytes{}) << int(code);
  }
}

TEST(UnpackEntry, NegativeSizeOfAnUnknownCodeSkipsToTheEnd) {
  const Bytes stored = {9, 8, 7};
  ArchiveHeader h = header_for("NEG", stored, stored);
  h.stored_size = -2;  // a seek back would meet this header again
  Outcome o = run(7, stored, h, false);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.input_at, 5);  // the file's end, behind the end mark
}

TEST(UnpackEntry, UnterminatedNameIsPrintedWithinItsField) {
  const Bytes stored = {1};
  ArchiveHeader h = header_for("", stored, stored);
  // No zero is left in the field, so the printed name has to end at the field's size instead of
  // running on into the rest of the header.
  std::memset(h.name, 'N', NAME_FIELD_SIZE);
  // A failing checksum is the means to get a message that shows the name.
  h.crc ^= 1;
  Outcome o = run(STOWAGE_STORED, stored, h, false);
  EXPECT_EQ(o.printed, "WARNING: File NNNNNNNNNNNNN fails CRC check\n");
}

using UnpackDeathTest = ::testing::Test;

TEST_F(UnpackDeathTest, FailedWriteOfAStoredEntry) {
  // Longer than one file buffer, so that the write reaches the full device while the entry is
  // being unpacked.
  const Bytes data(3 * FILE_BUFFER_SIZE, 0x33);
  ArchiveHeader h = header_for("BIG", data, data);
  // The block runs in a child process. It exits with 3 if a file could not be set up and with 0 if
  // unpack_entry returns, so neither can pass for the abort's exit code 1.
  EXPECT_EXIT(
      {
        File* input = testfiles::file_holding(data);
        File* full = file_open_device("/dev/full");
        if (input == nullptr || full == nullptr) std::_Exit(3);
        current_stowage = STOWAGE_STORED;
        unpack_entry(input, full, h);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "\nABORT: Write fail \\(disk full\\?\\) : No space left on device\n$");
}

}  // namespace
