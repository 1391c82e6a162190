// CRC-16 table and the block fold, sixteen bytes per step through derived tables.
#include "archiver/format/crc16.h"

#include <array>

namespace {

constexpr uint16_t REFLECTED_POLY = 0xA001;
constexpr int SLICES = 16;

constexpr std::array<std::array<uint16_t, 256>, SLICES> make_slices() {
  std::array<std::array<uint16_t, 256>, SLICES> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ REFLECTED_POLY : v >> 1;
    t[0][i] = static_cast<uint16_t>(v);
  }
  // t[k][i]: the checksum of byte i followed by k zero bytes.
  for (int k = 1; k < SLICES; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned prev = t[k - 1][i];
      t[k][i] = static_cast<uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
    }
  }
  return t;
}

constexpr auto SLICE = make_slices();

static_assert(SLICE[0][1] == 0xC0C1 && SLICE[0][2] == 0xC181 && SLICE[0][3] == 0x0140 &&
              SLICE[0][255] == 0x4040);

}  // namespace

// Spelled out through the generator so that the table stays plain constant data.
const uint16_t CRC16_TABLE[256] = {
#define ROW(i) SLICE[0][i], SLICE[0][i + 1], SLICE[0][i + 2], SLICE[0][i + 3]
#define ROW16(i) ROW(i), ROW(i + 4), ROW(i + 8), ROW(i + 12)
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),
    ROW16(96),  ROW16(112), ROW16(128), ROW16(144), ROW16(160), ROW16(176),
    ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW16
#undef ROW
};

uint16_t crc16_block(uint16_t crc, const unsigned char* data, size_t n) {
  unsigned c = crc;
  while (n >= SLICES) {
    c ^= static_cast<unsigned>(data[0]) | (static_cast<unsigned>(data[1]) << 8);
    c = SLICE[15][c & 0xFF] ^ SLICE[14][c >> 8] ^ SLICE[13][data[2]] ^ SLICE[12][data[3]] ^
        SLICE[11][data[4]] ^ SLICE[10][data[5]] ^ SLICE[9][data[6]] ^ SLICE[8][data[7]] ^
        SLICE[7][data[8]] ^ SLICE[6][data[9]] ^ SLICE[5][data[10]] ^ SLICE[4][data[11]] ^
        SLICE[3][data[12]] ^ SLICE[2][data[13]] ^ SLICE[1][data[14]] ^ SLICE[0][data[15]];
    data += SLICES;
    n -= SLICES;
  }
  while (n-- > 0) c = (c >> 8) ^ SLICE[0][(c ^ *data++) & 0xFF];
  return static_cast<uint16_t>(c);
}
