// Fuzz target: any input packed, squeezed and crunched by each method unpacks to the same bytes, and pack_entry picks the smallest form with exactly its predicted size.
#include "fuzz/harness.h"

#include <fstream>
#include <iterator>

#include "archiver/packing/crunch.h"
#include "archiver/packing/pack.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/squeeze.h"
#include "archiver/packing/reference/crunch_reference.h"
#include "archiver/packing/reference/runlength_reference.h"

namespace {

// The squeezed and crunched sizes both count the run-length packed stream after a second step, not
// the raw input. A squeezed size of INT32_MAX means there is no squeezed form to test.
struct Sizes {
  int64_t length, packed, squeezed, crunched;
  uint16_t crc;
};

std::string contents(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

File* rewound(const char* name) {
  File* f = file_open_read(name);
  fuzzkit::check(f != nullptr, "open source");
  return f;
}

// The analysis pass of method selection, done here from the engine's pieces.
Sizes predict() {
  // One read of SRC.DAT feeds both counts: each packed byte goes to squeeze_count and to
  // crunch_put, whose null output means nothing is written. The length and checksum are globals,
  // so they are zeroed before the read and copied only once the packer has reached the end.
  File* src = rewound("SRC.DAT");
  ncr_pack_reset();
  source_length = 0;
  source_crc = 0;
  squeeze_reset();
  crunch_start();
  Sizes s{0, 0, 0, 0, 0};
  for (int c; (c = ncr_pack_next(src)) >= 0;) {
    ++s.packed;
    squeeze_count(c);
    crunch_put(c, nullptr);
  }
  s.squeezed = squeeze_predict();
  crunch_finish(nullptr);
  s.crunched = crunched_size;
  s.length = source_length;
  s.crc = source_crc;
  file_close(src);
  return s;
}

// Unpacks FORM.DAT as stowage code with the given header and compares with the input.
void expect_round_trip(unsigned char code, const Sizes& s, const std::string& original) {
  File* in = rewound("FORM.DAT");
  File* out = file_create("BACK.DAT");
  fuzzkit::check(out != nullptr, "create BACK.DAT");
  ArchiveHeader h{};
  // The size comes from the file on disk, not from the prediction, so a wrong prediction is
  // reported by its own check.
  h.stored_size = static_cast<int32_t>(fuzzkit::size_of("FORM.DAT"));
  h.crc = s.crc;
  h.file_length = static_cast<int32_t>(s.length);
  // The method reaches unpack_entry through this global, so it must be set before the call.
  current_stowage = code;
  fuzzkit::check(unpack_entry(in, out, h) == 0, "checksum of a round trip");
  file_close(in);
  // BACK.DAT must be closed before contents opens it by name, or bytes still buffered could be
  // missed.
  fuzzkit::check(file_close(out), "close BACK.DAT");
  fuzzkit::check(contents("BACK.DAT") == original, "round trip restores the bytes");
}

// Writes FORM.DAT by one method; returns its size.
template <class Write>
int64_t form(Write write) {
  File* src = rewound("SRC.DAT");
  File* dst = file_create("FORM.DAT");
  fuzzkit::check(dst != nullptr, "create FORM.DAT");
  // The packer keeps its state between calls, so each form starts it afresh.
  ncr_pack_reset();
  write(src, dst);
  fuzzkit::check(file_close(dst), "close FORM.DAT");
  file_close(src);
  return fuzzkit::size_of("FORM.DAT");
}

void run(const std::string& original) {
  const Sizes s = predict();
  fuzzkit::check(s.length == static_cast<int64_t>(original.size()), "length counted");

  int64_t n = form([](File* src, File* dst) {
    for (int c; (c = ncr_pack_next(src)) >= 0;) file_put(dst, c);
  });
  fuzzkit::check(n == s.packed, "packed size");
  expect_round_trip(STOWAGE_PACKED, s, original);

  if (s.squeezed != INT32_MAX) {
    n = form([](File* src, File* dst) {
      squeeze_reset();
      for (int c; (c = ncr_pack_next(src)) >= 0;) squeeze_count(c);
      squeeze_predict();
      // Counting has used up the source. The squeezer reads it again through the packer, so both
      // the file position and the packer state must go back to the start.
      fuzzkit::check(file_seek(src, 0, SEEK_SET), "rewind");
      ncr_pack_reset();
      squeeze_write(src, dst);
    });
    fuzzkit::check(n == s.squeezed, "squeezed size as predicted");
    expect_round_trip(STOWAGE_SQUEEZED, s, original);
  }

  n = form([](File* src, File* dst) {
    crunch_start();
    for (int c; (c = ncr_pack_next(src)) >= 0;) crunch_put(c, dst);
    crunch_finish(dst);
  });
  fuzzkit::check(n == s.crunched, "crunched size as predicted");
  expect_round_trip(STOWAGE_CRUNCHED, s, original);

  // Here the raw bytes are crunched without packing. predict has no figure for this form, so only
  // the round trip is checked.
  form([](File* src, File* dst) {
    crunch_start();
    for (int c; (c = file_get(src)) >= 0;) crunch_put(c, dst);
    crunch_finish(dst);
  });
  expect_round_trip(STOWAGE_CRUNCHED_PLAIN, s, original);

  // Method selection: the smallest form by the tie rules, at its predicted size.
  unsigned char want = STOWAGE_CRUNCHED;
  int64_t want_size = s.crunched;
  // Stored wins every tie, while packed must be strictly smaller than both others and squeezed
  // strictly smaller than crunched. With length 100, packed 30, squeezed 30 and crunched 40,
  // squeezed is wanted; if crunched is 30 too, crunched is wanted.
  if (s.length <= s.packed && s.length <= s.squeezed && s.length <= s.crunched) {
    want = STOWAGE_STORED, want_size = s.length;
  } else if (s.packed < s.squeezed && s.packed < s.crunched) {
    want = STOWAGE_PACKED, want_size = s.packed;
  } else if (s.squeezed < s.crunched) {
    want = STOWAGE_SQUEEZED, want_size = s.squeezed;
  }
  File* src = rewound("SRC.DAT");
  File* dst = file_create("FORM.DAT");
  fuzzkit::check(dst != nullptr, "create FORM.DAT");
  ArchiveHeader h{};
  std::snprintf(h.name, sizeof h.name, "SRC.DAT");
  pack_entry(src, dst, &h);
  fuzzkit::check(file_close(dst), "close FORM.DAT");
  file_close(src);
  // The last round trip set this global to the plain crunched code, which is never wanted here, so
  // a match depends on pack_entry setting it.
  fuzzkit::check(current_stowage == want, "pack_entry chose the smallest form");
  fuzzkit::check(h.stored_size == want_size, "stored size is the chosen form's prediction");
  fuzzkit::check(fuzzkit::size_of("FORM.DAT") == want_size, "written size is the stored size");
  fuzzkit::check(h.crc == s.crc && h.file_length == s.length, "checksum and length");
  fuzzkit::check(fuzzkit::size_of(CRUNCH_TEMP_NAME) == -1, "temporary file deleted");
  expect_round_trip(want, s, original);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::write_file("SRC.DAT", data, size);
  // The bytes stay in memory as the reference for each BACK.DAT, while every pass reads SRC.DAT
  // again from disk.
  const std::string original(reinterpret_cast<const char*>(data), size);
  fuzzkit::guarded([&] { run(original); }, false);
  return 0;
}
