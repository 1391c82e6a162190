// Method selection: the four sizes, the choice and its messages, the temporary file.
#include "archiver/packing/pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archiver/format/crc16.h"
#include "archiver/packing/crunch.h"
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

// Initialisers here and in the case tables go by position: length, packed, squeezed, crunched.
// Equality compares all four, so a case gives every size or skips the check.
struct Sizes {
  int32_t length, packed, squeezed, crunched;
  bool operator==(const Sizes&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sizes& s) {
  return os << s.length << ", " << s.packed << ", " << s.squeezed << ", " << s.crunched;
}

// The four sizes, each measured on its own from the run-length stream.
Sizes measure(const Bytes& input) {
  File* source = testfiles::file_holding(input);
  ncr_pack_reset();
  squeeze_reset();
  crunch_start();
  int32_t packed = 0;
  // Both encoders take the same packed bytes, and the -1 at the end is not counted: 300 bytes of
  // 0x41 make runs of 255 and 45, sent as 41 90 FF and 41 90 2D, so packed is 6.
  for (int c; (c = ncr_pack_next(source)) >= 0; ++packed) {
    squeeze_count(c);
    crunch_put(c, nullptr);
  }
  int32_t squeezed = squeeze_predict();
  // Has to come before crunched_size is read, as the end of the code stream is counted only here:
  // hello makes five 12-bit codes, 60 bits, which round up to 8 bytes.
  crunch_finish(nullptr);
  file_close(source);
  return {static_cast<int32_t>(input.size()), packed, squeezed, crunched_size};
}

using Packed = testfiles::PackedEntry;
using testfiles::pack_buffer;

// Restores an entry through the unpack dispatcher.
Bytes unpack(const Packed& p, int* result) {
  File* input = testfiles::file_holding(p.data);
  File* output = testfiles::file_holding({});
  // The method is handed over through this global, so it is set before unpack_entry runs.
  current_stowage = p.stowage;
  *result = unpack_entry(input, output, p.h);
  // Decoding has to stop exactly at the end of the stored data; stopping short shows here even
  // when the output is right.
  EXPECT_EQ(file_tell(input), static_cast<int64_t>(p.data.size()));
  Bytes out = testfiles::contents_of(output);
  file_close(input);
  file_close(output);
  return out;
}

using PackEntryTest = testfiles::InScratchDirectory;

// Two cases fix the ties: hello is 5 bytes both plain and packed and is stored; 1000 equal bytes
// make four runs of three bytes, 12 packed against 12 crunched, and crunching is taken.
TEST_F(PackEntryTest, ChoosesTheSmallestFormWithTheDocumentedTieBreaks) {
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  const struct {
    const char* what;
    Bytes input;
    Sizes sizes;  // length -1: not checked here
    const char* word;
    unsigned char stowage;
    Bytes data;  // empty: not checked here
  } cases[] = {
      {"empty", {}, {-1, 0, 0, 0}, "storing, ", STOWAGE_STORED, {}},
      {"hello: length ties with packed", hello, {5, 5, 20, 8}, "storing, ", STOWAGE_STORED, hello},
      {"300 x 41", Bytes(300, 0x41), {300, 6, 20, 8}, "packing, ", STOWAGE_PACKED,
       {0x41, 0x90, 0xFF, 0x41, 0x90, 0x2D}},
      {"1000 x 41: packed ties with crunched", Bytes(1000, 0x41), {1000, 12, 22, 12}, "crunching, ",
       STOWAGE_CRUNCHED, {}},
      {"500 random bytes", random_bytes(500, 7), {-1, 0, 0, 0}, "storing, ", STOWAGE_STORED,
       random_bytes(500, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sizes s = measure(c.input);
    if (c.sizes.length >= 0) {
      EXPECT_EQ(s, c.sizes);
    }
    Packed p = pack_buffer(c.input);
    EXPECT_EQ(p.out, std::string(" analyzing, ") + c.word + "done.\n");
    EXPECT_EQ(p.stowage, c.stowage);
    EXPECT_EQ(p.h.file_length, static_cast<int32_t>(c.input.size()));
    EXPECT_EQ(p.h.crc, crc16_block(0, c.input.data(), c.input.size()));
    EXPECT_EQ(p.h.stored_size, static_cast<int32_t>(p.data.size()));
    if (!c.data.empty()) {
      EXPECT_EQ(p.data, c.data);
    }
    int result = -1;
    EXPECT_EQ(unpack(p, &result), c.input);
    EXPECT_EQ(result, 0);
    // symlink_status does not follow a link, so even a dangling link of this name would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(CRUNCH_TEMP_NAME)));
  }
}

TEST_F(PackEntryTest, SqueezesWhenThatIsSmallestAndStoresWhatItWrote) {
  // Four letters at random: two bits a symbol, too little repetition for LZW.
  Bytes input;
  // The mask keeps two bits, giving 'a' to 'd'; 400 such symbols take about 100 bytes of code,
  // plus what describes the code.
  for (unsigned char b : random_bytes(400, 3)) input.push_back(static_cast<unsigned char>('a' + (b & 3)));
  Sizes s = measure(input);
  // Checks the input before the choice: if squeezing did not beat both of these, the expectations
  // below would say nothing about it.
  ASSERT_LT(s.squeezed, s.crunched);
  ASSERT_LT(s.squeezed, s.packed);
  Packed p = pack_buffer(input);
  EXPECT_EQ(p.out, " analyzing, squeezing, done.\n");
  EXPECT_EQ(p.stowage, STOWAGE_SQUEEZED);
  EXPECT_EQ(p.h.stored_size, s.squeezed);
  EXPECT_EQ(p.data.size(), static_cast<size_t>(s.squeezed));
  int result = -1;
  EXPECT_EQ(unpack(p, &result), input);
  EXPECT_EQ(result, 0);
}

// The scratch file is private: a file, a symbolic link or a folder named
// like it is left as it was, and crunching still wins.
TEST_F(PackEntryTest, AFileNamedLikeTheTemporaryFileIsLeftAlone) {
  const struct {
    const char* what;
    void (*make)();
  } cases[] = {
      {"file", [] { std::ofstream(CRUNCH_TEMP_NAME) << "keep"; }},
      {"symlink", [] {
         std::ofstream("target") << "keep";
         fs::create_symlink("target", CRUNCH_TEMP_NAME);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    Packed p = pack_buffer(Bytes(1000, 0x41));
    EXPECT_EQ(p.out, " analyzing, crunching, done.\n");
    EXPECT_EQ(p.stowage, STOWAGE_CRUNCHED);
    EXPECT_EQ(p.h.stored_size, 12);
    int result = -1;
    EXPECT_EQ(unpack(p, &result), Bytes(1000, 0x41));
    EXPECT_EQ(result, 0);
    std::string kept;
    // Opening by name follows the symbolic link, so a write that went through the link into target
    // would show as well.
    std::ifstream(CRUNCH_TEMP_NAME) >> kept;
    EXPECT_EQ(kept, "keep");
    // Nothing else appeared in the folder.
    size_t names = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++names;
    // The file case leaves one name, the link case two: the link and its target.
    EXPECT_EQ(names, std::string(c.what) == "file" ? 1u : 2u);
    fs::remove(CRUNCH_TEMP_NAME);
    fs::remove("target");
  }
}

// Each case runs in a child process, since the stop exits. /dev/full refuses writes for lack of
// space; exit code 2 means it could not be opened and 0 that pack_entry returned, and both miss
// the expected 1. The anchored pattern leaves no room for "done.".
TEST_F(PackEntryTest, AFailedArchiveWriteStopsBeforeDone) {
  const struct {
    Bytes input;
    const char* word;
  } cases[] = {
      {{'h', 'e', 'l', 'l', 'o'}, "storing"},
      {Bytes(300, 0x41), "packing"},
      {Bytes(1000, 0x41), "crunching"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Standard output joins standard error, so the line shows up to the stop.
    EXPECT_EXIT(
        {
          ::dup2(2, 1);
          File* source = testfiles::file_holding(c.input);
          File* full = file_open_device("/dev/full");
          if (full == nullptr) std::exit(2);
          ArchiveHeader h{};
          pack_entry(source, full, &h);
          std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        std::string("^ analyzing, ") + c.word + ", \nABORT: Write fail \\(disk full\\?\\) : No space left on device\n$");
  }
}

}  // namespace
