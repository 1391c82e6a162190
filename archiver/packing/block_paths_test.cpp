// The block forms of the encoders against their byte-at-a-time forms: the
// run-length packer, the squeeze counts and the crunch encoder must give the
// same stream and the same counts whatever the block boundaries; the decoder's
// run of known strings the same strings as its one-code steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "archiver/packing/crunch.h"
#include "archiver/packing/crunch_table.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/squeeze.h"
#include "archiver/packing/test_files.h"
#include "archiver/packing/uncrunch.h"
#include "archiver/packing/reference/crunch_reference.h"
#include "archiver/packing/reference/runlength_reference.h"
#include "archiver/packing/reference/uncrunch_reference.h"

namespace {

using testfiles::Bytes;
using testfiles::concat;
using testfiles::random_bytes;
using testfiles::repeat;

using BlockPacker = size_t (*)(NcrBlockPacker*, const unsigned char*, size_t, unsigned char*);

// The packed stream through pack (ncr_pack_block by default), the input cut
// into blocks of `block` bytes.
Bytes pack_by_block(const Bytes& input, size_t block, BlockPacker pack = ncr_pack_block) {
  NcrBlockPacker packer;
  ncr_block_start(&packer);
  Bytes out;
  Bytes room;
  for (size_t i = 0; i < input.size(); i += block) {
    const size_t n = std::min(block, input.size() - i);
    room.assign(ncr_pack_block_room(n) + 64, 0xEE);
    const size_t got = pack(&packer, input.data() + i, n, room.data());
    EXPECT_LE(got, ncr_pack_block_room(n));
    EXPECT_EQ(std::count(room.begin() + static_cast<ptrdiff_t>(ncr_pack_block_room(n)), room.end(), 0xEE), 64)
        << "nothing written past the room";
    out.insert(out.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(got));
  }
  unsigned char tail[3];
  const size_t got = ncr_pack_block_end(&packer, tail);
  out.insert(out.end(), tail, tail + got);
  return out;
}

// Runs of every length near the chunk limit, of ordinary bytes and flags,
// doubled letters and flags at every place of a 64-byte window (and of the
// 16- and 8-byte ones within it), and random bytes with short runs.
std::vector<Bytes> inputs() {
  std::vector<Bytes> in;
  in.push_back({});
  in.push_back({0x41});
  in.push_back({0x90});
  in.push_back(repeat(3, 0x90));
  for (size_t n : {2u, 3u, 254u, 255u, 256u, 257u, 258u, 510u, 511u, 766u}) {
    in.push_back(concat({{0x10}, repeat(n, 0x41), {0x42}}));
    in.push_back(repeat(n, 0x00));
  }
  std::string words;
  for (int i = 0; i < 150; ++i) words += static_cast<char>(0x21 + i % 90);
  for (size_t at = 0; at < 140; ++at) {
    Bytes t(words.begin(), words.end());
    t.insert(t.begin() + static_cast<ptrdiff_t>(at), t[at]);
    in.push_back(t);
    t[at + 1] = 0x90;
    in.push_back(t);
    // Three equal bytes, and two pairs in a row, at every place of a stretch.
    Bytes u(words.begin(), words.end());
    u.insert(u.begin() + static_cast<ptrdiff_t>(at), 2, u[at]);
    in.push_back(u);
    Bytes v(words.begin(), words.end());
    v[at + 1] = v[at];
    v[at + 3] = v[at + 2];
    in.push_back(v);
  }
  // Few symbols: pairs and threes of equal bytes everywhere, with and without flags.
  for (const char* symbols : {"ab", "abc", "ab\x90"}) {
    std::mt19937 pick(6);
    const size_t k = std::char_traits<char>::length(symbols);
    Bytes few(20000);
    for (auto& b : few) b = static_cast<unsigned char>(symbols[pick() % k]);
    in.push_back(few);
  }
  // A run cut at its longest, then a byte like it and a pair, behind plain bytes.
  in.push_back(concat({Bytes(words.begin(), words.begin() + 70), repeat(256, 0x41), Bytes(words.begin(), words.end()),
                       repeat(255, 0x42), {0x42, 0x42}, Bytes(words.begin(), words.end())}));
  std::mt19937 rng(5);
  Bytes mixed;
  while (mixed.size() < 100000) {
    const unsigned char b = static_cast<unsigned char>("\x90\x41\x00\xFF "[rng() % 5]);
    const size_t n = (rng() % 4 == 0) ? rng() % 600 : 1 + rng() % 3;
    mixed.insert(mixed.end(), n, b);
    Bytes noise = random_bytes(rng() % 20, static_cast<unsigned>(rng()));
    mixed.insert(mixed.end(), noise.begin(), noise.end());
  }
  in.push_back(mixed);
  return in;
}

TEST(NcrPackBlock, SameStreamAsThePerByteEncoderForAnyBlockSize) {
  const std::vector<Bytes> cases = inputs();
  for (size_t c = 0; c < cases.size(); ++c) {
    const Bytes expected = testfiles::packed_by_byte(cases[c]);
    for (size_t block : {size_t{1}, size_t{3}, size_t{8}, size_t{9}, size_t{17}, size_t{65}, size_t{130}, size_t{4096},
                         size_t{1} << 20}) {
      EXPECT_EQ(pack_by_block(cases[c], block), expected) << "case " << c << ", blocks of " << block;
      EXPECT_EQ(pack_by_block(cases[c], block, ncr_pack_block_narrow), expected)
          << "case " << c << ", blocks of " << block << ", 16 bytes at a time";
    }
  }
}

TEST(SqueezeCountBlock, CountsAsThePerSymbolCount) {
  const Bytes data = concat({random_bytes(70001, 9), repeat(300, 0x20), {0xFF, 0xFF, 0x00}});
  squeeze_reset();
  for (unsigned char b : data) squeeze_count(b);
  const std::vector<uint32_t> expected(squeeze_exact_count, squeeze_exact_count + SQUEEZE_SYMBOLS);
  squeeze_reset();
  squeeze_count_block(data.data(), 12345);
  squeeze_count_block(data.data() + 12345, 0);
  squeeze_count_block(data.data() + 12345, data.size() - 12345);
  EXPECT_EQ(std::vector<uint32_t>(squeeze_exact_count, squeeze_exact_count + SQUEEZE_SYMBOLS), expected);
}

// Crunches data byte by byte, or in blocks of random sizes mixed with single
// crunch_put calls; returns the stream (destination null: empty) and sets *size.
Bytes crunch(const Bytes& data, bool blocks, bool to_file, int32_t* size) {
  File* f = to_file ? testfiles::file_holding({}) : nullptr;
  crunch_start();
  std::mt19937 rng(11);
  for (size_t i = 0; i < data.size();) {
    if (!blocks || rng() % 4 == 0) {
      crunch_put(data[i++], f);
      continue;
    }
    const size_t n = std::min<size_t>(rng() % 20000, data.size() - i);
    crunch_block(data.data() + i, n, f);
    i += n;
  }
  crunch_finish(f);
  *size = crunched_size;
  Bytes out = f != nullptr ? testfiles::contents_of(f) : Bytes{};
  if (f != nullptr) file_close(f);
  return out;
}

TEST(CrunchBlock, SameStreamAsCrunchPutThroughAFullTableAndAcrossStarts) {
  std::mt19937 rng(2);
  Bytes text(400000);  // few symbols: long strings, and the table fills
  for (auto& b : text) b = static_cast<unsigned char>("etaoin shrdlu\n"[rng() % 14]);
  const std::vector<Bytes> data = {random_bytes(150000, 4), text, {0x41}, {}, random_bytes(7, 1)};
  for (size_t c = 0; c < data.size(); ++c) {
    int32_t by_byte = 0;
    int32_t by_block = 0;
    int32_t counted = 0;
    const Bytes expected = crunch(data[c], false, true, &by_byte);
    EXPECT_EQ(crunch(data[c], true, true, &by_block), expected) << "case " << c;
    EXPECT_EQ(by_block, by_byte) << "case " << c;
    EXPECT_EQ(by_byte, static_cast<int32_t>(expected.size())) << "case " << c;
    crunch(data[c], true, false, &counted);
    EXPECT_EQ(counted, by_byte) << "case " << c << ": counting alone";
  }
}

// Decodes stream (followed in its file by trailer, outside the entry) with
// uncrunch_string alone, or with runs of uncrunch_known_strings of random
// room between; returns the bytes, and the state at the end in *state.
Bytes uncrunch_mixed(const Bytes& stream, const Bytes& trailer, bool known, bool allow_flag,
                     std::string* state) {
  Bytes file = stream;
  file.insert(file.end(), trailer.begin(), trailer.end());
  File* f = testfiles::file_holding(file);
  stored_bytes_left = static_cast<int32_t>(stream.size());
  uncrunch_start();
  std::mt19937 rng(3);
  Bytes out;
  Bytes room(UNCRUNCH_STRING_MAX + 300);
  for (;;) {
    if (known) {
      const size_t n = rng() % 300;
      const size_t got = uncrunch_known_strings(f, room.data(), n, allow_flag);
      EXPECT_LE(got, n < UNCRUNCH_KNOWN_SLACK ? 0 : n) << "room " << n;
      if (got > 0) {
        if (!allow_flag) {
          EXPECT_EQ(std::count(room.begin(), room.begin() + static_cast<ptrdiff_t>(got), 0x90), 0);
        }
        out.insert(out.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(got));
        continue;
      }
    }
    bool flag;
    const int len = uncrunch_string(f, room.data(), &flag);
    if (len < 0) break;
    out.insert(out.end(), room.begin(), room.begin() + len);
  }
  *state = std::to_string(stored_bytes_left) + " " + std::to_string(file_tell(f)) + " " +
           std::to_string(uncrunch.previous_code) + " " + std::to_string(uncrunch.previous_first_byte) +
           " " + std::to_string(uncrunch.read_half);
  file_close(f);
  return out;
}

TEST(UncrunchKnownStrings, SameStringsAsOneCodeAtATime) {
  std::mt19937 rng(8);
  Bytes letters(300000);  // the table fills early; strings longer than the cache occur
  for (auto& b : letters) b = static_cast<unsigned char>("aaaab \n"[rng() % 7]);
  Bytes flagged = letters;  // 0x90 inside strings
  for (size_t i = 0; i < flagged.size(); i += 1 + rng() % 50) flagged[i] = 0x90;
  const std::vector<Bytes> data = {letters, flagged, random_bytes(200000, 6),
                                   Bytes(letters.begin(), letters.begin() + 5000), {0x41, 0x42}};
  for (size_t c = 0; c < data.size(); ++c) {
    int32_t size = 0;
    const Bytes stream = crunch(data[c], true, true, &size);
    for (const Bytes& trailer : {Bytes{}, random_bytes(100000, 2)}) {
      for (bool allow_flag : {false, true}) {
        std::string plain_state, known_state;
        const Bytes plain = uncrunch_mixed(stream, trailer, false, allow_flag, &plain_state);
        EXPECT_EQ(plain, data[c]) << "case " << c;
        EXPECT_EQ(uncrunch_mixed(stream, trailer, true, allow_flag, &known_state), plain)
            << "case " << c << " trailer " << trailer.size() << " flags " << allow_flag;
        EXPECT_EQ(known_state, plain_state) << "case " << c;
      }
    }
    // Damaged behind the first 6,000 bytes, where the table is full and
    // takes no entry (so no predecessor circle): wrong strings, decoded alike.
    if (stream.size() > 7000) {
      Bytes hurt = stream;
      for (int k = 0; k < 40; ++k) hurt[6000 + rng() % (hurt.size() - 6000)] ^= static_cast<unsigned char>(1 + rng() % 255);
      for (bool allow_flag : {false, true}) {
        std::string plain_state, known_state;
        const Bytes plain = uncrunch_mixed(hurt, {}, false, allow_flag, &plain_state);
        EXPECT_EQ(uncrunch_mixed(hurt, {}, true, allow_flag, &known_state), plain) << "case " << c << " damaged";
        EXPECT_EQ(known_state, plain_state) << "case " << c << " damaged";
      }
    }
    // An odd number of code bytes: the entry ends after a code's first half.
    const Bytes cut(stream.begin(), stream.end() - 1);
    std::string plain_state, known_state;
    EXPECT_EQ(uncrunch_mixed(cut, {0x12, 0x34}, true, true, &known_state),
              uncrunch_mixed(cut, {0x12, 0x34}, false, true, &plain_state))
        << "case " << c;
    EXPECT_EQ(known_state, plain_state) << "case " << c;
  }
}

}  // namespace
