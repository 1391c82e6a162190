// CRC-16 (polynomial 0x8005 reflected, initial 0, no final xor) over an entry's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint16_t CRC16_TABLE[256];

// Folds the low 8 bits of byte into crc.
inline uint16_t crc16_update(uint16_t crc, unsigned byte) {
  return static_cast<uint16_t>((crc >> 8) ^ CRC16_TABLE[(crc ^ byte) & 0xFF]);
}

// Folds n bytes in order (same result as n calls of crc16_update).
uint16_t crc16_block(uint16_t crc, const unsigned char* data, size_t n);

// The same fold through the tables alone, the path taken where the processor has no carry-less
// multiply.
uint16_t crc16_block_sliced(uint16_t crc, const unsigned char* data, size_t n);
