// Fuzz target: the installer's marker search agrees with a plain search, in a buffer from any
// place, and over a whole file (chunked, with markers across chunk edges) where the first
// marker with 32 bytes behind it must be the block found.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/kobcolor_harness.h"
#include "color_installer/installer/flow.h"
#include "color_installer/installer/marker_search.h"
#include "color_installer/installer/matrix.h"

namespace {

using kobcolor_fuzz::check;

size_t plain_find(const uint8_t* bytes, size_t length, size_t from, size_t behind) {
  for (size_t i = from; i + behind <= length; ++i)
    if (std::memcmp(bytes + i, MATRIX_MARKER, sizeof MATRIX_MARKER) == 0) return i;
  return MARKER_NONE;
}

// A memory-backed file holding the bytes, opened as the installer opens its target.
bool search_file(const std::string& bytes) {
  static int fd = ::memfd_create("kobcolor_fuzz", 0);
  check(fd >= 0, "memfd_create");
  check(::ftruncate(fd, 0) == 0, "ftruncate");
  check(::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()), "pwrite");
  check(target_open(&target_file, "/proc/self/fd/" + std::to_string(fd), false), "target_open");
  std::string why;
  bool found = find_matrix(&why, false);
  check(found || why.empty(), "a reason without a read error or a large file");
  target_close(&target_file);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Buffer: the search from the place the first byte picks.
  const uint8_t* bytes = data + 3;
  const size_t length = size - 3;
  const size_t from = length ? data[0] % (length + 1) : 0;
  check(marker_find(bytes, length, from) == plain_find(bytes, length, from, sizeof MATRIX_MARKER),
        "marker_find differs from the plain search");

  // File: filler before the bytes (its length from the second and third byte, up to two
  // chunks, of the marker's first byte or of zeros), so that chunk edges fall anywhere.
  const size_t filler = (data[1] | (data[2] & 0x7f) << 8) % (2 * SEARCH_CHUNK);
  std::string file(filler, (data[2] & 0x80) ? '\x78' : '\0');
  file.append(reinterpret_cast<const char*>(bytes), length);
  const auto* all = reinterpret_cast<const uint8_t*>(file.data());
  const size_t want = plain_find(all, file.size(), 0, MATRIX_BYTES);
  const bool found = search_file(file);
  check(found == (want != MARKER_NONE), "find_matrix found a block the plain search does not, or none");
  if (found) {
    check(matrix_position == static_cast<int32_t>(want), "find_matrix found another place");
    check(std::memcmp(color_matrix.bytes, all + want, MATRIX_BYTES) == 0, "the copy is not the file's block");
  }
  return 0;
}
