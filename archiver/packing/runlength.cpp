// The run-length block packer.
#include "archiver/packing/runlength.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KOB_NCR_WIDE 1
#endif

namespace {

// A run as the encoder sends it: 1 or 2 literals, or the byte, flag and count.
inline size_t put_run(int byte, unsigned count, unsigned char* out) {
  if (byte < 0) return 0;
  out[0] = static_cast<unsigned char>(byte);
  if (count == 1) return 1;
  if (count == 2) {
    out[1] = static_cast<unsigned char>(byte);
    return 2;
  }
  out[1] = RUN_FLAG;
  out[2] = static_cast<unsigned char>(count);
  return 3;
}

}  // namespace

// Bit 7 of each zero byte of v set; exact for the lowest zero byte (bytes
// above it may be marked wrongly), which is all the callers use.
inline uint64_t zero_bytes(uint64_t v) { return (v - 0x0101010101010101u) & ~v & 0x8080808080808080u; }

inline uint64_t load8(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Of the 16 bytes at p (p[-1] readable), how many come before the first that
// repeats its predecessor or is a flag; 16 for none. Without SSE2, 0: the
// eight-byte step below does the work.
inline size_t plain_run_of_16(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, before), _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(RUN_FLAG))));
  const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(stop));
  return m == 0 ? 16 : static_cast<size_t>(std::countr_zero(m));
#else
  (void)p;
  return 0;
#endif
}

namespace {

#ifdef KOB_NCR_WIDE
// Of the 64 bytes at p (p[-2] and p[-1] readable), how many come before the
// first that is a flag or the third of three equal bytes; 64 for none. Up
// to there every run is of one or two bytes, which go out as they are.
__attribute__((target("avx512f,avx512bw"))) inline size_t unchanged_of_64(const unsigned char* p) {
  const __m512i v = _mm512_loadu_si512(p);
  const __m512i before = _mm512_loadu_si512(p - 1);
  const __m512i two_before = _mm512_loadu_si512(p - 2);
  const uint64_t third = _mm512_cmpeq_epi8_mask(v, before) & _mm512_cmpeq_epi8_mask(before, two_before);
  const uint64_t m = third | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(RUN_FLAG)));
  return m == 0 ? 64 : static_cast<size_t>(std::countr_zero(m));
}

__attribute__((target("avx512f,avx512bw"))) inline void copy_64(unsigned char* out, const unsigned char* in) {
  _mm512_storeu_si512(out, _mm512_loadu_si512(in));
}
#endif

// The packer; with Wide, plain bytes are first taken 64 at a time (only
// instantiated where plain_run_of_64 exists, and only run where the
// processor has it).
template <bool Wide>
size_t pack_block(NcrBlockPacker* p, const unsigned char* in, size_t n, unsigned char* out) {
  int run_byte = p->run_byte;
  unsigned run_count = p->run_count;
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    // Runs of one or two bytes, none a flag, go out as they are. With 64-byte
    // compares, taken 64 at a time up to the first flag or third equal byte:
    // the run in progress (of at most two bytes, the byte before i) goes out,
    // the bytes are copied, and the last run of one or two among them is
    // held back as the run in progress. A run of two at i - 1 and i is held
    // back whole: nothing of the stretch goes out then.
#ifdef KOB_NCR_WIDE
    if constexpr (Wide) {
      // The 64 bytes stored at out + o end within the room: o is at most 2 i.
      if (i > 1 && i + 64 <= n && run_count <= 2) {
        const size_t k = unchanged_of_64(in + i);
        if (k > 0) {
          o += put_run(run_byte, run_count, out + o);
          copy_64(out + o, in + i);
          const unsigned last = in[i + k - 1];
          const unsigned count = in[i + k - 2] == last ? 2 : 1;
          o = o + k - count;
          run_byte = static_cast<int>(last);
          run_count = count;
          i += k;
          if (k == 64) continue;
        }
      }
    }
#endif
    // Bytes that differ from the one before them and are no flag are runs of
    // 1: the run in progress ends, all but the last go out as they are, and
    // the last starts the next run. Taken 16 and eight at a time up to the
    // first byte that repeats its predecessor or is a flag.
    if (i > 0 && i + 16 <= n) {
      const size_t k = plain_run_of_16(in + i);
      if (k > 0) {
        o += put_run(run_byte, run_count, out + o);
        std::memcpy(out + o, in + i, 16);
        o += k - 1;
        run_byte = in[i + k - 1];
        run_count = 1;
        i += k;
        if (k == 16) continue;
      }
    }
    if (i > 0 && i + 8 <= n) {
      const uint64_t w = load8(in + i);
      const uint64_t m = zero_bytes(w ^ load8(in + i - 1)) | zero_bytes(w ^ 0x9090909090909090u);
      const size_t k = m == 0 ? 8 : static_cast<size_t>(std::countr_zero(m)) >> 3;
      if (k > 0) {
        o += put_run(run_byte, run_count, out + o);
        std::memcpy(out + o, in + i, 8);
        o += k - 1;
        run_byte = in[i + k - 1];
        run_count = 1;
        i += k;
        if (k == 8) continue;
      }
    }
    const int b = in[i];
    if (b == run_byte && run_count < RUN_MAX) {
      ++run_count;
      ++i;
      // The run goes on over equal bytes, eight at a time.
      const uint64_t all = 0x0101010101010101u * static_cast<unsigned>(b);
      while (i + 8 <= n && run_count + 8 <= RUN_MAX) {
        const uint64_t x = load8(in + i) ^ all;
        if (x != 0) {
          const unsigned k = static_cast<unsigned>(std::countr_zero(x)) >> 3;
          run_count += k;
          i += k;
          break;
        }
        run_count += 8;
        i += 8;
      }
      continue;
    }
    o += put_run(run_byte, run_count, out + o);
    if (b == RUN_FLAG) {
      out[o++] = RUN_FLAG;
      out[o++] = 0x00;
      run_byte = -1;
      run_count = 0;
    } else {
      run_byte = b;
      run_count = 1;
    }
    ++i;
  }
  p->run_byte = run_byte;
  p->run_count = run_count;
  return o;
}

#ifdef KOB_NCR_WIDE
// pack_block<true> inlined whole, so that the 64-byte steps compile for
// the processor that has them.
__attribute__((target("avx512f,avx512bw"), flatten)) size_t pack_block_wide(NcrBlockPacker* p,
                                                                           const unsigned char* in, size_t n,
                                                                           unsigned char* out) {
  return pack_block<true>(p, in, n, out);
}

const bool WIDE = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}();
#endif

}  // namespace

size_t ncr_pack_block(NcrBlockPacker* p, const unsigned char* in, size_t n, unsigned char* out) {
#ifdef KOB_NCR_WIDE
  if (WIDE) return pack_block_wide(p, in, n, out);
#endif
  return pack_block<false>(p, in, n, out);
}

size_t ncr_pack_block_narrow(NcrBlockPacker* p, const unsigned char* in, size_t n, unsigned char* out) {
  return pack_block<false>(p, in, n, out);
}

size_t ncr_pack_block_end(NcrBlockPacker* p, unsigned char* out) {
  size_t o = put_run(p->run_byte, p->run_count, out);
  ncr_block_start(p);
  return o;
}

void packed_reader_start(PackedReader& r) {
  ncr_block_start(&r.packer);
  r.length = 0;
  r.crc = 0;
  r.ended = false;
}

size_t packed_reader_next(PackedReader& r, File* source) {
  const size_t got = file_read(source, r.plain, sizeof r.plain);
  r.length += static_cast<uint32_t>(got);
  r.crc = crc16_block(r.crc, r.plain, got);
  size_t n = ncr_pack_block(&r.packer, r.plain, got, r.packed);
  if (got == 0) {
    n += ncr_pack_block_end(&r.packer, r.packed + n);
    r.ended = true;
  }
  return n;
}
