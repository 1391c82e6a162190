// The colour matrix's marker in a buffer of the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t MARKER_NONE = SIZE_MAX;

// The first place at or after from where the whole 4-byte marker stands within the
// length bytes, or MARKER_NONE.
size_t marker_find(const uint8_t* bytes, size_t length, size_t from);
