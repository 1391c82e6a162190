// CRC-16 table and the block fold: carry-less multiplication on 512-bit or 128-bit registers
// where the processor has it, otherwise sixteen bytes per step through derived tables.
#include "archiver/format/crc16.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOB_CRC_CLMUL 1
#endif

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

namespace {

uint16_t sliced_block(uint16_t crc, const unsigned char* data, size_t n) {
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

#ifdef KOB_CRC_CLMUL

// The checksum is the message polynomial times x^16 modulo P = x^16 + x^15 + x^2 + 1, where
// the first bit of the message (bit 0 of its first byte) is the highest power. A 16-byte block
// loaded little-endian therefore holds x^127 in bit 0 and x^0 in bit 127: its low half H carries
// the powers x^127..x^64, its high half L the powers x^63..x^0.
//
// Moving a block A forward over the next d bits and adding the block B found there keeps the
// checksum of the whole stream: A * x^d + B, reduced to any polynomial of degree below 128 that
// is congruent modulo P. With A = H * x^64 + L that is H * (x^(d+64) mod P) + L * (x^d mod P) + B.
// A carry-less product of two values in this bit order comes out one place short (bit t of the
// product stands for one power less than bit t of a 128-bit block), so each constant is taken
// one power lower: x^(d+63) mod P and x^(d-1) mod P, each placed with x^k at bit 63 - k.
//
// The blocks are folded this way until one 16-byte block is left; the tables finish it and the
// bytes behind the last whole block. Nothing needs a reduction step of its own.

constexpr uint16_t NORMAL_POLY = 0x8005;  // P without its x^16 term, x^k at bit k

constexpr uint64_t x_pow_mod_p(unsigned power) {
  unsigned r = 1;  // x^0
  for (unsigned i = 0; i < power; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x10000u | NORMAL_POLY;
  }
  uint64_t placed = 0;
  for (unsigned k = 0; k < 16; ++k)
    if (r & (1u << k)) placed |= uint64_t{1} << (63 - k);
  return placed;
}

// Four blocks in flight: the fold over 512 bits; one block: the fold over 128 bits.
constexpr uint64_t FOLD512_HIGH = x_pow_mod_p(512 + 63);
constexpr uint64_t FOLD512_LOW = x_pow_mod_p(512 - 1);
constexpr uint64_t FOLD128_HIGH = x_pow_mod_p(128 + 63);
constexpr uint64_t FOLD128_LOW = x_pow_mod_p(128 - 1);

constexpr size_t CLMUL_MIN = 64;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i a, __m128i b, __m128i k) {
  // k: the constant for the low half (H) in its low 64 bits, for the high half (L) in its high.
  __m128i h = _mm_clmulepi64_si128(a, k, 0x00);
  __m128i l = _mm_clmulepi64_si128(a, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(h, l), b);
}

__attribute__((target("pclmul,sse2"))) uint16_t clmul_block(uint16_t crc, const unsigned char* data,
                                                            size_t n) {
  auto load = [](const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(FOLD512_LOW),
                                      static_cast<long long>(FOLD512_HIGH));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(FOLD128_LOW),
                                      static_cast<long long>(FOLD128_HIGH));
  // The running checksum enters as the first sixteen bits of the message.
  __m128i a0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(crc));
  __m128i a1 = load(data + 16);
  __m128i a2 = load(data + 32);
  __m128i a3 = load(data + 48);
  data += 64;
  n -= 64;
  while (n >= 64) {
    a0 = fold(a0, load(data), k512);
    a1 = fold(a1, load(data + 16), k512);
    a2 = fold(a2, load(data + 32), k512);
    a3 = fold(a3, load(data + 48), k512);
    data += 64;
    n -= 64;
  }
  __m128i a = fold(fold(fold(a0, a1, k128), a2, k128), a3, k128);
  while (n >= 16) {
    a = fold(a, load(data), k128);
    data += 16;
    n -= 16;
  }
  alignas(16) unsigned char last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), a);
  return sliced_block(sliced_block(0, last, 16), data, n);
}

// The same folds on 512-bit registers of four blocks each: sixteen blocks in flight, each moved
// over 2048 bits a step; then the sixteen are folded into one in stream order as above.
constexpr uint64_t FOLD2048_HIGH = x_pow_mod_p(2048 + 63);
constexpr uint64_t FOLD2048_LOW = x_pow_mod_p(2048 - 1);

constexpr size_t WIDE_MIN = 512;

#define KOB_WIDE_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse2")))

KOB_WIDE_TARGET inline __m512i fold4(__m512i a, const unsigned char* next, __m512i k) {
  __m512i h = _mm512_clmulepi64_epi128(a, k, 0x00);
  __m512i l = _mm512_clmulepi64_epi128(a, k, 0x11);
  return _mm512_ternarylogic_epi64(h, l, _mm512_loadu_si512(next), 0x96);  // h ^ l ^ next
}

KOB_WIDE_TARGET uint16_t wide_block(uint16_t crc, const unsigned char* data, size_t n) {
  const long long high = static_cast<long long>(FOLD2048_HIGH);
  const long long low = static_cast<long long>(FOLD2048_LOW);
  const __m512i k2048 = _mm512_set_epi64(low, high, low, high, low, high, low, high);
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(FOLD128_LOW),
                                      static_cast<long long>(FOLD128_HIGH));
  const __m512i seed = _mm512_zextsi128_si512(_mm_cvtsi32_si128(crc));
  __m512i a0 = _mm512_xor_si512(_mm512_loadu_si512(data), seed);
  __m512i a1 = _mm512_loadu_si512(data + 64);
  __m512i a2 = _mm512_loadu_si512(data + 128);
  __m512i a3 = _mm512_loadu_si512(data + 192);
  data += 256;
  n -= 256;
  while (n >= 256) {
    a0 = fold4(a0, data, k2048);
    a1 = fold4(a1, data + 64, k2048);
    a2 = fold4(a2, data + 128, k2048);
    a3 = fold4(a3, data + 192, k2048);
    data += 256;
    n -= 256;
  }
  alignas(64) unsigned char blocks[256];
  _mm512_store_si512(blocks, a0);
  _mm512_store_si512(blocks + 64, a1);
  _mm512_store_si512(blocks + 128, a2);
  _mm512_store_si512(blocks + 192, a3);
  auto load16 = [](const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  __m128i a = load16(blocks);
  for (size_t i = 16; i < sizeof blocks; i += 16) a = fold(a, load16(blocks + i), k128);
  while (n >= 16) {
    a = fold(a, load16(data), k128);
    data += 16;
    n -= 16;
  }
  alignas(16) unsigned char last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), a);
  return sliced_block(sliced_block(0, last, 16), data, n);
}

#undef KOB_WIDE_TARGET

// 0: the tables; 1: carry-less multiply on 128 bits; 2: also on 512 bits.
int detect_clmul() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse2")) return 0;
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") ? 2 : 1;
}

const int CLMUL_LEVEL = detect_clmul();

#endif

}  // namespace

uint16_t crc16_block_sliced(uint16_t crc, const unsigned char* data, size_t n) {
  return sliced_block(crc, data, n);
}

uint16_t crc16_block(uint16_t crc, const unsigned char* data, size_t n) {
#ifdef KOB_CRC_CLMUL
  if (n >= WIDE_MIN && CLMUL_LEVEL == 2) return wide_block(crc, data, n);
  if (n >= CLMUL_MIN && CLMUL_LEVEL != 0) return clmul_block(crc, data, n);
#endif
  return sliced_block(crc, data, n);
}
