// Test helpers of the packing and format tests: anonymous scratch files
// holding given bytes, their contents, random bytes, the streams of the
// reference encoders, and a fixture that runs each test in a directory of
// its own.
#pragma once

#include <cstring>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archiver/platform/scratch_dir_fixture.h"
#include "archiver/packing/crunch.h"
#include "archiver/packing/crunch_table.h"
#include "archiver/packing/pack.h"
#include "archiver/packing/reference/crunch_reference.h"
#include "archiver/packing/reference/runlength_reference.h"
#include "archiver/packing/squeeze.h"
#include "archiver/platform/file.h"

namespace testfiles {

using Bytes = std::vector<unsigned char>;

// A fresh file, already unlinked, holding bytes and positioned at its start.
inline File* file_holding(const Bytes& bytes) {
  static int serial = 0;
  std::string path = std::string(::testing::TempDir()) + "kobwex_pack_" +
                     std::to_string(::getpid()) + "_" + std::to_string(serial++);
  File* f = file_create(path.c_str());
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return nullptr;
  std::remove(path.c_str());
  if (!bytes.empty()) {
    EXPECT_TRUE(file_write(f, bytes.data(), bytes.size()));
  }
  EXPECT_TRUE(file_seek(f, 0, SEEK_SET));
  return f;
}

// Everything the file holds; leaves it positioned at its end.
inline Bytes contents_of(File* f) {
  EXPECT_TRUE(file_flush(f));
  EXPECT_TRUE(file_seek(f, 0, SEEK_SET));
  Bytes out;
  for (int c = file_get(f); c >= 0; c = file_get(f)) out.push_back(static_cast<unsigned char>(c));
  return out;
}

inline Bytes repeat(size_t n, unsigned char b) { return Bytes(n, b); }

inline Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<unsigned char>(rng());
  return out;
}

// The run-length-packed stream of input, as the byte-at-a-time encoder gives it.
inline Bytes packed_by_byte(const Bytes& input) {
  File* f = file_holding(input);
  ncr_pack_reset();
  Bytes out;
  for (int c; (c = ncr_pack_next(f)) >= 0;) out.push_back(static_cast<unsigned char>(c));
  file_close(f);
  return out;
}

// The crunched stream of input (crunched_size is left at its length).
inline Bytes crunched(const Bytes& input) {
  File* f = file_holding({});
  crunch_start();
  crunch_block(input.data(), input.size(), f);
  crunch_finish(f);
  Bytes out = contents_of(f);
  file_close(f);
  return out;
}

// A slot the crunch table must hold after a stream.
struct Slot {
  int slot;
  unsigned predecessor;
  unsigned follower;
};

inline void expect_slots(const std::vector<Slot>& slots, const std::string& what) {
  for (const Slot& s : slots) {
    EXPECT_TRUE(crunch_table[s.slot].used) << what << " slot " << s.slot;
    EXPECT_EQ(crunch_table[s.slot].predecessor, s.predecessor) << what << " slot " << s.slot;
    EXPECT_EQ(crunch_table[s.slot].follower, s.follower) << what << " slot " << s.slot;
  }
}

// Both squeeze passes as pack_entry makes them: count the packed stream,
// predict, rewind, write.
struct Squeezed {
  int32_t predicted;
  int32_t written;
  Bytes bytes;
};

inline Squeezed squeezed(const Bytes& input) {
  File* source = file_holding(input);
  File* archive = file_holding({});
  squeeze_reset();
  for (unsigned char c : packed_by_byte(input)) squeeze_count(c);
  Squeezed s;
  s.predicted = squeeze_predict();
  s.written = squeeze_write(source, archive).stored_size;
  s.bytes = contents_of(archive);
  file_close(source);
  file_close(archive);
  return s;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A buffer put through pack_entry: what it printed, the header and stowage
// it chose, and the data it wrote.
struct PackedEntry {
  std::string out;
  ArchiveHeader h;
  unsigned char stowage;
  Bytes data;
};

inline PackedEntry pack_buffer(const Bytes& input) {
  File* source = file_holding(input);
  File* archive = file_holding({});
  PackedEntry p{};
  ::testing::internal::CaptureStdout();
  pack_entry(source, archive, &p.h);
  p.out = ::testing::internal::GetCapturedStdout();
  p.stowage = current_stowage;
  p.data = contents_of(archive);
  file_close(source);
  file_close(archive);
  return p;
}


// Words of text over a small vocabulary: the crunch table fills, the direct
// index is used, and the squeeze tree is far from flat.
inline Bytes wordy(size_t n, uint32_t seed) {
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

}  // namespace testfiles
