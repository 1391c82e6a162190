// The marker search over a buffer.
#include "color_installer/installer/marker_search.h"

#include <cstring>

#include "color_installer/installer/matrix.h"

// Places are tested a stretch of 64 at a time, every place of a stretch alike and without a
// branch (so the time does not depend on the bytes); only a stretch with a hit is looked at
// again.
size_t marker_find(const uint8_t* bytes, size_t length, size_t from) {
  constexpr size_t STRETCH = 64;
  const size_t places = length >= sizeof MATRIX_MARKER ? length - sizeof MATRIX_MARKER + 1 : 0;
  for (size_t start = from; start < places; start += STRETCH) {
    size_t end = start + STRETCH < places ? start + STRETCH : places;
    unsigned hits = 0;
    for (size_t i = start; i < end; ++i)
      hits |= static_cast<unsigned>(bytes[i] == MATRIX_MARKER[0]) & (bytes[i + 1] == MATRIX_MARKER[1]) &
              (bytes[i + 2] == MATRIX_MARKER[2]) & (bytes[i + 3] == MATRIX_MARKER[3]);
    if (!hits) continue;
    for (size_t i = start; i < end; ++i)
      if (std::memcmp(bytes + i, MATRIX_MARKER, sizeof MATRIX_MARKER) == 0) return i;
  }
  return MARKER_NONE;
}
