// Unsqueeze decoder: known streams, truncation, and trees that must be refused.
#include "archiver/packing/unsqueeze.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archiver/packing/runlength.h"
#include "archiver/packing/test_files.h"
#include "archiver/packing/reference/runlength_reference.h"
#include "archiver/packing/reference/unsqueeze_reference.h"

namespace {

using testfiles::Bytes;

struct Decoded {
  Bytes symbols;
  int64_t position;  // where the archive stands after the first -1
};

// Decodes an entry of stored_size bytes at the start of a file holding data,
// one symbol per call of next.
Decoded run_decoder(const Bytes& data, int32_t stored_size, void (*start)(File*), int (*next)(File*)) {
  File* archive = testfiles::file_holding(data);
  stored_bytes_left = stored_size;
  start(archive);
  Decoded d;
  for (int c; (c = next(archive)) >= 0;) d.symbols.push_back(static_cast<unsigned char>(c));
  d.position = file_tell(archive);
  file_close(archive);
  return d;
}

// The programs' decoder, a symbol at a time.
Decoded decode(const Bytes& data, int32_t stored_size) {
  return run_decoder(data, stored_size, unsqueeze_start, unsqueeze_next);
}

struct Case {
  const char* what;
  Bytes data;
  int32_t stored_size;
  Bytes symbols;
  int64_t position;
};

TEST(UnsqueezeTest, DecodesStreamsAndStopsWithinTheStoredData) {
  const Bytes run_of_four = {0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0xBE, 0xFF,
                             0x6F, 0xFF, 0xFB, 0xFF, 0xFF, 0xFE, 0xD8};
  const Case cases[] = {
      {"one symbol", {0x01, 0x00, 0xBE, 0xFF, 0xFF, 0xFE, 0x02, 0x1A}, 7, {0x41}, 7},
      {"three symbols", run_of_four, 15, {0x41, 0x90, 0x04}, 15},
      {"two-level tree", {0x02, 0x00, 0x9E, 0xFF, 0x01, 0x00, 0x9D, 0xFF, 0xFF, 0xFE, 0x34}, 11,
       {0x61, 0x61, 0x62}, 11},
      // No records: the end symbol at the first bit, whatever follows.
      {"empty tree", {0x00, 0x00, 0xFF, 0x1A}, 3, {}, 3},
      // The tree's bytes count against the stored size: nothing past it is read.
      {"empty tree, nothing behind", {0x00, 0x00, 0x1A, 0x00}, 2, {}, 2},
      {"bit stream cut by the stored size", run_of_four, 14, {}, 14},
      {"tree cut by the stored size", {0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x1A, 0x00}, 4, {}, 4},
      {"archive ends inside the records", {0x03, 0x00, 0x01, 0x00, 0x02}, 15, {}, 5},
      {"archive ends inside the count", {0x03}, 15, {}, 1},
      // A record pointing back at the root consumes a bit per step: it ends
      // with the stored bytes.
      {"cycle", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0x1A}, 9, {}, 9},
      {"cycle with a leaf", {0x01, 0x00, 0x00, 0x00, 0xBE, 0xFF, 0x02, 0x00}, 8, {0x41}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = decode(c.data, c.stored_size);
    EXPECT_EQ(d.symbols, c.symbols);
    EXPECT_EQ(d.position, c.position);
  }
}

TEST(UnsqueezeTest, AStaleTreeFromAnEarlierEntryIsNotReused) {
  decode({0x01, 0x00, 0xBE, 0xFF, 0xFF, 0xFE, 0x02}, 7);
  // One record announced, only its first child present: nothing decodes.
  Decoded d = decode({0x01, 0x00, 0xBE, 0xFF}, 7);
  EXPECT_TRUE(d.symbols.empty());
}

TEST(UnsqueezeTest, RandomTreesWithCyclesEndWithinTheStoredData) {
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    const int n = static_cast<int>(next() % 257);
    Bytes data = {static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>(n >> 8)};
    for (int i = 0; i < 2 * n; ++i) {
      int child = static_cast<int>(next() % static_cast<uint32_t>(n + 257)) - 257;  // -257 .. n-1
      data.push_back(static_cast<unsigned char>(child & 0xFF));
      data.push_back(static_cast<unsigned char>((child >> 8) & 0xFF));
    }
    const size_t bits_bytes = next() % 64;
    for (size_t i = 0; i < bits_bytes; ++i) data.push_back(static_cast<unsigned char>(next()));
    const int32_t stored_size = static_cast<int32_t>(data.size());
    data.push_back(0x1A);  // the next header, never to be read

    File* archive = testfiles::file_holding(data);
    stored_bytes_left = stored_size;
    unsqueeze_start(archive);
    size_t symbols = 0;
    while (unsqueeze_next(archive) >= 0) ++symbols;
    EXPECT_LE(symbols, 8 * bits_bytes);  // every symbol takes at least one bit
    EXPECT_LE(file_tell(archive), stored_size);
    file_close(archive);
  }
}

// The symbols and the end position of the plain tree walk.
Decoded walk(const Bytes& data, int32_t stored_size) {
  return run_decoder(data, stored_size, unsqueeze_walk_start, unsqueeze_walk_next);
}

// The table decoder in blocks of random room, 1 to max_room.
Decoded by_blocks(const Bytes& data, int32_t stored_size, uint32_t seed, size_t max_room = 600) {
  File* archive = testfiles::file_holding(data);
  StoredInput in{archive, stored_size};
  static Unsqueezer u;
  unsqueeze_start(u, in);
  std::mt19937 rng(seed);
  Decoded d;
  std::vector<unsigned char> block(max_room);
  unsigned char* const out = block.data();
  for (;;) {
    const size_t room = 1 + rng() % max_room;
    const size_t got = unsqueeze_block(u, in, out, room);
    EXPECT_LE(got, room);
    d.symbols.insert(d.symbols.end(), out, out + got);
    if (got < room) {
      EXPECT_EQ(unsqueeze_block(u, in, out, room), 0u) << "the end repeats";
      break;
    }
  }
  d.position = file_tell(archive);
  file_close(archive);
  return d;
}

// A tree of n records as words: record i's children are given by child(i, bit).
template <class F>
Bytes tree_bytes(int n, F child) {
  Bytes t = {static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>(n >> 8)};
  for (int i = 0; i < n; ++i) {
    for (int bit = 0; bit < 2; ++bit) {
      const int v = child(i, bit);
      t.push_back(static_cast<unsigned char>(v & 0xFF));
      t.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
  }
  return t;
}

// Against the walk: balanced, skewed (codes far longer than the table),
// mixed lengths with the end rare, and random trees with cycles; bit streams
// short and long (every table size), cut by the stored size or running to
// the archive's end, read in small blocks and in large ones (two lanes of
// lookups). Same symbols, and the archive left at the same byte.
TEST(UnsqueezeTest, TheTableDecoderMatchesTheTreeWalk) {
  std::mt19937 rng(17);
  std::vector<Bytes> trees;
  // 256 symbols and the end: records 0..255 as a complete tree (8-9 bit codes).
  trees.push_back(tree_bytes(256, [](int i, int bit) {
    const int c = 2 * i + 1 + bit;
    return c < 256 ? c : -(c - 256) - 1;  // c - 256 == 256: the end symbol
  }));
  // A chain: record i has a leaf and record i+1: codes up to 200 bits.
  trees.push_back(tree_bytes(200, [](int i, int bit) {
    if (bit == 0) return -(i % 256) - 1;
    return i + 1 < 200 ? i + 1 : -257;
  }));
  // Codes of 4 to 27 bits: a chain of 24 records, each with a complete
  // subtree of 8 leaves beside it, the end after the last.
  trees.push_back(tree_bytes(24 + 24 * 7, [](int i, int bit) {
    if (i < 24) return bit == 0 ? 24 + i * 7 : (i + 1 < 24 ? i + 1 : -257);
    const int chain = (i - 24) / 7;
    const int c = 2 * ((i - 24) % 7) + 1 + bit;
    return c < 7 ? 24 + chain * 7 + c : -((chain * 8 + c - 7) % 256) - 1;
  }));
  // 7-bit codes with the end far away: a complete tree of 128 leaves whose
  // last goes on as a chain of 40 records to the end.
  trees.push_back(tree_bytes(127 + 40, [](int i, int bit) {
    if (i < 127) {
      const int c = 2 * i + 1 + bit;
      return c < 127 ? c : (c - 127 == 127 ? 127 : -(c - 127) - 1);
    }
    if (bit == 0) return -((i * 37) % 256) - 1;
    return i + 1 < 127 + 40 ? i + 1 : -257;
  }));
  for (int k = 0; k < 40; ++k) {
    const int n = 1 + static_cast<int>(rng() % 256);
    trees.push_back(tree_bytes(n, [&](int, int) { return static_cast<int>(rng() % static_cast<unsigned>(n + 257)) - 257; }));
  }
  // Codes of the chain through a whole 64-bit load: 63 ones and a zero.
  {
    Bytes data = trees[1];
    for (int i = 0; i < 7; ++i) data.push_back(0xFF);
    data.push_back(0x7F);
    for (int i = 0; i < 16; ++i) data.push_back(0x00);
    const int32_t stored = static_cast<int32_t>(data.size());
    const Decoded expected = walk(data, stored);
    ASSERT_FALSE(expected.symbols.empty());
    EXPECT_EQ(expected.symbols[0], 63);
    const Decoded got = by_blocks(data, stored, 1);
    EXPECT_EQ(got.symbols, expected.symbols);
    EXPECT_EQ(got.position, expected.position);
  }
  for (size_t t = 0; t < trees.size(); ++t) {
    for (size_t bits : {0u, 3u, 9u, 100u, 3000u, 70000u}) {
      Bytes data = trees[t];
      for (size_t i = 0; i < bits; ++i) data.push_back(static_cast<unsigned char>(rng()));
      const int32_t whole = static_cast<int32_t>(data.size());
      data.push_back(0x1A);  // the next header
      for (int32_t stored : {whole, whole - 1, whole + 5}) {
        SCOPED_TRACE("tree " + std::to_string(t) + ", " + std::to_string(bits) + " bytes, stored " +
                     std::to_string(stored));
        const Decoded expected = walk(data, stored);
        // Small blocks, and blocks as large as the programs' own.
        for (size_t max_room : {600u, 20000u}) {
          SCOPED_TRACE("blocks up to " + std::to_string(max_room));
          const Decoded got = by_blocks(data, stored, static_cast<uint32_t>(t * 7 + bits), max_room);
          EXPECT_EQ(got.position, expected.position);
          ASSERT_EQ(got.symbols.size(), expected.symbols.size());
          EXPECT_TRUE(got.symbols == expected.symbols);
        }
      }
    }
  }
}

TEST(UnsqueezeDeathTest, RefusesInvalidTrees) {
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"count 257", {0x01, 0x01}},
      {"count -1", {0xFF, 0xFF}},
      {"child names the record count", {0x01, 0x00, 0x01, 0x00, 0xFF, 0xFE}},
      {"child beyond the table", {0x01, 0x00, 0xFF, 0x7F, 0xFF, 0xFE}},
      {"leaf below the end symbol", {0x01, 0x00, 0xFE, 0xFE, 0xFF, 0xFE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          decode(c.data, static_cast<int32_t>(c.data.size()) + 1);
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), "ABORT: File has an invalid decode tree \n$");
  }
}

}  // namespace
