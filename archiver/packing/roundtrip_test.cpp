// Round trip: every input, encoded by every method and by pack_entry's choice,
// comes back byte for byte through unpack_entry with a matching checksum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/format/crc16.h"
#include "archiver/format/header.h"
#include "archiver/packing/crunch.h"
#include "archiver/packing/pack.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/squeeze.h"
#include "archiver/packing/test_files.h"
#include "archiver/packing/unpack.h"
#include "archiver/packing/reference/crunch_reference.h"
#include "archiver/packing/reference/runlength_reference.h"

namespace {

namespace fs = std::filesystem;
using testfiles::Bytes;
using testfiles::random_bytes;

// Builds named inputs, encodes each one stored, packed, squeezed, crunched and as the packer
// chooses, and decodes every result through one checker. The encode helpers put the coded bytes
// and a matching header into an Entry; expect_restores writes those bytes to a file, unpacks them
// and compares the outcome with the input. The text and run generators are seeded, so a failing
// input comes back the same on the next run. The method and the crunched size travel through
// globals, so each entry is encoded and checked before the next.
struct Input {
  std::string what;
  Bytes bytes;
};

uint32_t next_random(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  // The low bits of a generator modulo a power of two repeat after short periods, so they are
  // dropped before callers take remainders.
  return *state >> 8;
}

// Words and punctuation in lines, like prose or source text.
Bytes text(size_t n, uint32_t seed) {
  static const char* const words[] = {"the", "archive", "of", "a", "file", "is", "written", "int",
                                      "return", "{", "}", "while", "and", "entry", "header", "to",
                                      "data", "(", ");", "code", "table", "for", "size", "byte"};
  Bytes out;
  while (out.size() < n) {
    std::string w = words[next_random(&seed) % (sizeof words / sizeof words[0])];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(next_random(&seed) % 9 == 0 ? '\n' : ' ');
  }
  // The last word usually overshoots n; the cut gives exactly n bytes, perhaps ending inside a
  // word.
  out.resize(n);
  return out;
}

// Runs of random bytes and random lengths, 0x90 among them.
Bytes runs(size_t n, uint32_t seed, unsigned max_run) {
  Bytes out;
  while (out.size() < n) {
    // A third of the draws force the flag byte, and the other draws can still hit it. Neighbouring
    // runs may get the same byte and merge, so a run can be longer than max_run.
    unsigned char b = next_random(&seed) % 3 == 0 ? 0x90 : static_cast<unsigned char>(next_random(&seed));
    out.insert(out.end(), 1 + next_random(&seed) % max_run, b);
  }
  out.resize(n);
  return out;
}

std::vector<Input> inputs() {
  using testfiles::concat;
  using testfiles::repeat;
  std::vector<Input> in = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"one flag byte", {0x90}},
      {"flag, then a run", concat({{0x90}, repeat(5, 0x41)})},
      {"run ended by a flag", concat({repeat(5, 0x41), {0x90, 0x90, 0x41}})},
      {"random 1000", random_bytes(1000, 1)},
      {"random 100000", random_bytes(100000, 2)},
      {"text 3000", text(3000, 3)},
      {"text 300000 (fills the crunch table)", text(300000, 4)},
      {"long run of zeros", repeat(200000, 0x00)},
      {"long run of flags", repeat(5000, 0x90)},
      {"short runs with flags", runs(20000, 5, 6)},
      {"long runs with flags", runs(100000, 6, 600)},
      {"random 20000 bytes over 4 values", {}},
      {"random 400 letters out of 4 (squeezes best)", {}},
  };
  // Fills the last two entries of the list above, left empty there. They are found by position, so
  // a new entry belongs before them or after these two loops.
  for (unsigned char b : random_bytes(20000, 7)) in[in.size() - 2].bytes.push_back(static_cast<unsigned char>(b & 3));
  for (unsigned char b : random_bytes(400, 3)) in.back().bytes.push_back(static_cast<unsigned char>('a' + (b & 3)));
  // Lengths around one and two full counts of 255. For example 256 leaves one literal over, 257
  // leaves two, and 258 leaves three, which is the shortest run to get a count of its own: 41 90
  // FF 41 90 03.
  for (size_t n : {254, 255, 256, 257, 258, 509, 510, 511}) {
    in.push_back({"run of " + std::to_string(n) + " x 41", repeat(n, 0x41)});
    in.push_back({"run of " + std::to_string(n) + " x 90", repeat(n, 0x90)});
    in.push_back({"run of " + std::to_string(n) + " between others", concat({{1, 2}, repeat(n, 0x41), {3}})});
  }
  // Where the encoders' read blocks of 64 KiB end: a run across the end, a
  // flag as the last byte of a block, a file of exactly one block.
  const Bytes block_text = text(65536, 8);
  in.push_back({"one read block", block_text});
  // The run starts at offset 65500, so at least 36 of its bytes lie before the block end at 65536
  // and 264 behind it. The packer has to carry the run from one block to the next.
  in.push_back({"run across a block end",
                concat({Bytes(block_text.begin(), block_text.begin() + 65500), repeat(300, 0x20), text(2000, 9)})});
  // The first flag stands at offset 65535, the last of the block, and four more open the next one.
  in.push_back({"flag ending a block",
                concat({Bytes(block_text.begin(), block_text.begin() + 65535), {0x90}, repeat(4, 0x90), text(70000, 10)})});
  return in;
}

struct Entry {
  unsigned char stowage;
  ArchiveHeader h;
  Bytes data;
};

// Checksum and file length describe the plain input, stored_size the encoded bytes; the other
// header fields keep their initial values.
Entry header_for(const Bytes& input, unsigned char stowage, Bytes data) {
  Entry e{stowage, {}, std::move(data)};
  e.h.crc = crc16_block(0, input.data(), input.size());
  e.h.file_length = static_cast<int32_t>(input.size());
  e.h.stored_size = static_cast<int32_t>(e.data.size());
  return e;
}

Entry encode_squeezed(const Bytes& input) {
  const testfiles::Squeezed s = testfiles::squeezed(input);
  // The size worked out beforehand must be the size really written.
  EXPECT_EQ(s.predicted, s.written);
  return header_for(input, STOWAGE_SQUEEZED, s.bytes);
}

Entry encode_crunched(const Bytes& input) {
  // Crunching works on the run-length packed bytes, yet the header still describes the plain
  // input.
  Entry e = header_for(input, STOWAGE_CRUNCHED, testfiles::crunched(testfiles::packed_by_byte(input)));
  // crunched_size is a global, so it is compared here, before another input is crunched.
  EXPECT_EQ(crunched_size, e.h.stored_size);
  return e;
}

Entry encode_chosen(const Bytes& input) {
  const testfiles::PackedEntry p = testfiles::pack_buffer(input);
  Entry e{p.stowage, p.h, p.data};
  EXPECT_EQ(p.h.stored_size, static_cast<int32_t>(e.data.size()));
  // Whatever method is chosen, an entry must not take more room than its plain bytes, an empty
  // input included.
  EXPECT_LE(p.h.stored_size, static_cast<int32_t>(input.size()));
  return e;
}

// Unpacks the entry from a file where another byte follows its data, which
// the decoder must leave unread.
void expect_restores(const Entry& e, const Bytes& input) {
  Bytes stored = e.data;
  stored.push_back(ARCHIVE_MARKER);
  File* archive = testfiles::file_holding(stored);
  File* output = testfiles::file_holding({});
  // unpack_entry is not given the method as an argument; this global has to be set before the
  // call.
  current_stowage = e.stowage;
  ::testing::internal::CaptureStdout();
  int result = unpack_entry(archive, output, e.h);
  std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0) << said;
  // Fails both when the decoder stops short of its data and when it reads on into the marker byte.
  EXPECT_EQ(file_tell(archive), static_cast<int64_t>(e.data.size()));
  Bytes restored = testfiles::contents_of(output);
  EXPECT_EQ(restored.size(), input.size());
  // Compared inside EXPECT_TRUE so that a mismatch in a large input does not print the contents;
  // the size check above gives the numbers.
  EXPECT_TRUE(restored == input);
  file_close(archive);
  file_close(output);
}

using RoundTripTest = testfiles::InScratchDirectory;

TEST_F(RoundTripTest, EveryMethodRestoresEveryInput) {
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.what);
    const Bytes packed = testfiles::packed_by_byte(in.bytes);
    {
      SCOPED_TRACE("stored");
      // Stored data is the input itself, so this case checks the header and the copying without a
      // decoder's work.
      expect_restores(header_for(in.bytes, STOWAGE_STORED, in.bytes), in.bytes);
    }
    {
      SCOPED_TRACE("packed");
      expect_restores(header_for(in.bytes, STOWAGE_PACKED, packed), in.bytes);
    }
    {
      SCOPED_TRACE("squeezed");
      expect_restores(encode_squeezed(in.bytes), in.bytes);
    }
    {
      SCOPED_TRACE("crunched");
      expect_restores(encode_crunched(in.bytes), in.bytes);
    }
    {
      SCOPED_TRACE("chosen");
      expect_restores(encode_chosen(in.bytes), in.bytes);
    }
  }
}

}  // namespace
