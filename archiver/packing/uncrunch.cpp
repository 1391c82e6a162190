// The uncrunch decoder: code reader, decode stack and string walk, with a
// cache of short strings beside the table.
//
// The cache holds, for a slot whose whole predecessor chain was in use when
// it was added, its string forward (up to STRING_CACHE bytes). Used slots
// never change, so such a string is exactly what the walk would produce; any
// other slot (a long string, or one a corrupt stream built on an empty slot)
// is walked as the format describes, but only as far as a cached slot, whose
// string then begins it.
#include "archiver/packing/uncrunch.h"

#include <cstring>

#include "archiver/packing/crunch_table.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/stored_input.h"

const char* const UNCRUNCH_STACK_OVERFLOW = "Stack overflow";

namespace {

constexpr unsigned STRING_CACHE = UNCRUNCH_STRING_CACHE;
constexpr uint8_t CACHED_FLAG = 0x80;  // the string holds the byte 0x90
constexpr uint8_t LENGTH_MASK = 0x7F;
static_assert(STRING_CACHE <= LENGTH_MASK);


// The stream cannot be decoded on: the entry ends here.
void stack_overflow(Uncruncher& u) {
  u.fault = UNCRUNCH_STACK_OVERFLOW;
  u.count = 0;
}

// The cache of a new table: the single bytes.
struct InitialCache {
  uint8_t length[CRUNCH_TABLE_SIZE] = {};
  InitialCache() {
    for (unsigned b = 0; b < 256; ++b) {
      length[single_byte_code[b]] = static_cast<uint8_t>(1 | (b == RUN_FLAG ? CACHED_FLAG : 0));
    }
  }
};

void cache_init(UncrunchCache& k) {
  static const InitialCache initial;
  std::memcpy(k.length, initial.length, sizeof k.length);
  for (unsigned b = 0; b < 256; ++b) k.bytes[single_byte_code[b]][0] = static_cast<unsigned char>(b);
}

// code_read with its common case inline: the code's bytes already buffered
// and within the entry's stored size.
inline int code_read_fast(Uncruncher& u, StoredInput& in) {
  const FileBytes v = stored_buffered(in);
  if (v.size >= 2) {
    const unsigned char* p = v.data;
    if (u.read_half < 0) {
      stored_consume(in, 2);
      u.read_half = static_cast<int16_t>(p[1] & 0x0F);
      return (p[0] << 4) | (p[1] >> 4);
    }
    stored_consume(in, 1);
    const int code = (u.read_half << 8) | p[0];
    u.read_half = -1;
    return code;
  }
  return uncrunch_code(u, in);
}

// The walk of the format from slot as far as a slot whose string is cached:
// pushes the bytes behind that string, last first, and returns the slot, or
// -1 when they do not fit the stack. A cached string is the slot's whole
// string, so this gives what the whole walk would; every walk ends at a
// single byte, which is always cached, unless its predecessors run in a circle.
int walk_to_cached(Uncruncher& u, unsigned slot) {
  const CrunchEntry* const entry = u.table->entry;
  const uint8_t* const cached_length = u.cache->length;
  int count = u.count;
  while (cached_length[slot] == 0) {
    u.stack[count] = entry[slot].follower;
    if (++count >= DECODE_STACK_SIZE) {
      stack_overflow(u);
      return -1;
    }
    slot = entry[slot].predecessor & (CRUNCH_TABLE_SIZE - 1);
  }
  u.count = static_cast<int16_t>(count);
  return static_cast<int>(slot);
}

// Moves the stack's string, first byte on top, forward into dst.
int drain_stack(Uncruncher& u, unsigned char* dst) {
  int n = u.count;
  for (int i = 0; i < n; ++i) dst[i] = u.stack[n - 1 - i];
  u.count = 0;
  return n;
}

}  // namespace

UncrunchCache shared_uncrunch_cache;

void uncrunch_start(Uncruncher& u) {
  u.count = 0;
  table_init(*u.table);
  cache_init(*u.cache);
  u.table->entries_left = CRUNCH_NEW_ENTRIES;
  u.first_code = true;
  u.read_half = -1;
  u.fault = nullptr;
}

int uncrunch_code(Uncruncher& u, StoredInput& in) {
  if (u.read_half < 0) {
    int b1 = stored_read(in);
    if (b1 < 0) return -1;
    int b2 = stored_read(in);
    if (b2 < 0) return -1;
    u.read_half = static_cast<int16_t>(b2 & 0x0F);
    return (b1 << 4) | (b2 >> 4);
  }
  int b = stored_read(in);
  if (b < 0) return -1;
  int code = (u.read_half << 8) | b;
  u.read_half = -1;
  return code;
}

bool uncrunch_push(Uncruncher& u, int byte) {
  u.stack[u.count] = static_cast<unsigned char>(byte);
  if (++u.count < DECODE_STACK_SIZE) return true;
  stack_overflow(u);
  return false;
}

int uncrunch_string(Uncruncher& u, StoredInput& in, unsigned char* dst, bool* has_flag) {
  if (u.fault != nullptr) return -1;
  CrunchTable& table = *u.table;
  uint8_t* const cached_length = u.cache->length;
  auto& cached_bytes = u.cache->bytes;
  const bool first_code = u.first_code;
  u.first_code = false;
  int code = code_read_fast(u, in);
  if (code < 0) return -1;
  const unsigned c = static_cast<unsigned>(code);
  if (first_code) {
    u.previous_code = static_cast<uint16_t>(c);
    u.previous_first_byte = table.entry[c].follower;
    dst[0] = u.previous_first_byte;
    *has_flag = dst[0] == RUN_FLAG;
    return 1;
  }

  const unsigned prev = u.previous_code;
  // Only used slots have a length, so the entries themselves are not read
  // for what the lengths and the used bitmap tell.
  const uint8_t prev_info = cached_length[prev];
  const unsigned prev_len = prev_info & LENGTH_MASK;
  int len;
  bool flag;
  const bool known = crunch_slot_used(table, c);
  if (cached_length[c] != 0) {
    std::memcpy(dst, cached_bytes[c], STRING_CACHE);
    len = cached_length[c] & LENGTH_MASK;
    flag = (cached_length[c] & CACHED_FLAG) != 0;
  } else if (!known && prev_len != 0 && prev_len < STRING_CACHE) {
    // The code the encoder defined in its last step: the previous string and its first byte.
    std::memcpy(dst, cached_bytes[prev], STRING_CACHE);
    dst[prev_len] = u.previous_first_byte;
    len = static_cast<int>(prev_len) + 1;
    flag = (prev_info & CACHED_FLAG) != 0 || u.previous_first_byte == RUN_FLAG;
  } else {
    unsigned start = c;
    if (!known) {
      uncrunch_push(u, u.previous_first_byte);  // the stack was empty: room
      start = prev;
    }
    const int cached = walk_to_cached(u, start);
    if (cached < 0) return -1;
    const int head = cached_length[cached] & LENGTH_MASK;
    std::memcpy(dst, cached_bytes[cached], STRING_CACHE);
    len = head + drain_stack(u, dst + head);
    flag = std::memchr(dst, RUN_FLAG, static_cast<size_t>(len)) != nullptr;
  }
  const unsigned char first = dst[0];

  if (table.entries_left != 0) {
    int s = entry_add(table, prev, first);
    --table.entries_left;
    if (prev_len != 0 && prev_len < STRING_CACHE) {
      std::memcpy(cached_bytes[s], cached_bytes[prev], STRING_CACHE);
      cached_bytes[s][prev_len] = first;
      cached_length[s] = static_cast<uint8_t>(
          (prev_len + 1) | (((prev_info & CACHED_FLAG) || first == RUN_FLAG) ? CACHED_FLAG : 0));
    } else {
      cached_length[s] = 0;
    }
  }
  u.previous_code = static_cast<uint16_t>(c);
  u.previous_first_byte = first;
  *has_flag = flag;
  return len;
}

size_t uncrunch_known_strings(Uncruncher& u, StoredInput& in, unsigned char* dst, size_t room,
                              bool allow_flag) {
  if (u.table->entries_left != 0 || u.first_code || u.fault != nullptr || room < UNCRUNCH_KNOWN_SLACK) return 0;
  const uint8_t* const cached_length = u.cache->length;
  const auto& cached_bytes = u.cache->bytes;
  // A code is taken when its length byte is non-zero (only used slots have
  // one) and, unless allowed, without the 0x90 flag.
  const uint8_t refuse = allow_flag ? 0 : CACHED_FLAG;
  // Bytes of the buffer this loop may take: buffered and within the entry.
  if (in.left <= 0) return 0;
  const FileBytes v = stored_buffered(in);
  const unsigned char* p = v.data;
  const unsigned char* const start = p;
  const unsigned char* const end = p + v.size;
  int half = u.read_half;
  unsigned last = u.previous_code;
  unsigned char* out = dst;
  unsigned char* const out_end = dst + (room - UNCRUNCH_KNOWN_SLACK);
  // Two codes to three bytes while there is room for both strings: no half
  // byte is carried from one code to the next. The loop below takes the
  // rest, and the second code of a pair whose first alone was taken.
  if (half < 0 && out_end - out > static_cast<ptrdiff_t>(2 * STRING_CACHE)) {
    unsigned char* const pair_end = out_end - 2 * STRING_CACHE;
    while (out < pair_end && end - p >= 3) {
      const unsigned c1 = (static_cast<unsigned>(p[0]) << 4) | (p[1] >> 4);
      const unsigned c2 = (static_cast<unsigned>(p[1] & 0x0F) << 8) | p[2];
      const uint8_t info1 = cached_length[c1];
      const uint8_t info2 = cached_length[c2];
      if (info1 == 0 || (info1 & refuse) != 0) break;
      std::memcpy(out, cached_bytes[c1], STRING_CACHE);
      out += info1 & LENGTH_MASK;
      if (info2 == 0 || (info2 & refuse) != 0) {
        half = p[1] & 0x0F;
        p += 2;
        last = c1;
        break;
      }
      std::memcpy(out, cached_bytes[c2], STRING_CACHE);
      out += info2 & LENGTH_MASK;
      p += 3;
      last = c2;
    }
  }
  while (out < out_end) {
    unsigned c;
    const unsigned char* next;
    int next_half;
    if (half < 0) {
      if (end - p < 2) break;
      c = (static_cast<unsigned>(p[0]) << 4) | (p[1] >> 4);
      next = p + 2;
      next_half = p[1] & 0x0F;
    } else {
      if (end - p < 1) break;
      c = (static_cast<unsigned>(half) << 8) | p[0];
      next = p + 1;
      next_half = -1;
    }
    const uint8_t info = cached_length[c];
    if (info == 0 || (info & refuse) != 0) break;
    std::memcpy(out, cached_bytes[c], STRING_CACHE);
    out += info & LENGTH_MASK;
    p = next;
    half = next_half;
    last = c;
  }
  if (out == dst) return 0;  // nothing taken, nothing changed
  const size_t taken = static_cast<size_t>(p - start);
  stored_consume(in, taken);
  u.read_half = static_cast<int16_t>(half);
  u.previous_code = static_cast<uint16_t>(last);
  u.previous_first_byte = cached_bytes[last][0];
  return static_cast<size_t>(out - dst);
}

