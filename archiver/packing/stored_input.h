// The reader of an entry's stored bytes, which every decoder takes its input
// from: byte by byte or a buffered view at a time, never past the stored size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/platform/file.h"

// The stored bytes of the entry being unpacked. Reads never pass its stored
// size: left counts down to 0. A negative size, which no sound header holds,
// never reaches 0 within the format's sizes: reading then runs to the
// archive's end.
struct StoredInput {
  File* archive;
  int32_t left;
};

// Next stored byte, or -1 once left is used up (without reading) or the
// archive ends (which also counts as a byte taken).
inline int stored_read(StoredInput& in) {
  if (in.left == 0) return -1;
  in.left = static_cast<int32_t>(static_cast<uint32_t>(in.left) - 1u);
  return file_get(in.archive);
}

// The stored bytes buffered in the archive, no more than are left; reads
// nothing. stored_fill refills the archive's buffer first when it is empty
// (an empty view then means the stored data or the archive has ended).
inline FileBytes stored_clip(const StoredInput& in, FileBytes v) {
  if (in.left >= 0 && static_cast<size_t>(in.left) < v.size) v.size = static_cast<size_t>(in.left);
  return v;
}
inline FileBytes stored_buffered(const StoredInput& in) { return stored_clip(in, file_buffered(in.archive)); }
inline FileBytes stored_fill(const StoredInput& in) {
  if (in.left == 0) return {nullptr, 0};
  return stored_clip(in, file_fill(in.archive));
}

// Takes the first n bytes of the last view as read.
inline void stored_consume(StoredInput& in, size_t n) {
  file_consume(in.archive, n);
  in.left = static_cast<int32_t>(static_cast<uint32_t>(in.left) - static_cast<uint32_t>(n));
}
