// Unpack dispatcher: chains the decoders by the entry's stowage code, checks
// the restored bytes' checksum and their count against the header's length.
// Data a decoder cannot go on with (a tree out of range, a string longer
// than the stack) costs only its entry: it is reported and passed over.
//
// Each route runs over local state: the entry's stored bytes (StoredInput),
// the decoders' own state, and a sink that checksums, counts and writes the
// restored bytes a block at a time.
#include "archiver/packing/unpack.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "archiver/common/shown_name.h"
#include "archiver/common/fatal.h"
#include "archiver/common/run_state.h"
#include "archiver/format/crc16.h"
#include "archiver/packing/runlength.h"
#include "archiver/packing/stored_input.h"
#include "archiver/packing/uncrunch.h"
#include "archiver/packing/unsqueeze.h"

namespace {

constexpr size_t BLOCK = 16 * 1024;
// Room behind a nearly full block: a run of up to 254 copies, or a whole
// string decoded in place.
constexpr size_t SLACK = UNCRUNCH_STRING_MAX;
static_assert(SLACK >= 256);

// No file the archiver makes is longer: bytes restored beyond this are not
// written, so an entry cannot fill the disk with more than a sound one could.
constexpr uint64_t LARGEST_FILE = 0x7FFFFFFF;

// Copies n bytes, 1 to 64, in a few fixed-size moves that may overlap (a
// call to memcpy costs more than such a copy).
inline void copy_short(unsigned char* d, const unsigned char* p, size_t n) {
  auto move = [](unsigned char* to, const unsigned char* from, auto width) {
    unsigned char w[decltype(width)::value];
    std::memcpy(w, from, sizeof w);
    std::memcpy(to, w, sizeof w);
  };
  using W16 = std::integral_constant<size_t, 16>;
  using W8 = std::integral_constant<size_t, 8>;
  using W4 = std::integral_constant<size_t, 4>;
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) move(d + i, p + i, W16{});
    move(d + n - 16, p + n - 16, W16{});
  } else if (n >= 8) {
    move(d, p, W8{});
    move(d + n - 8, p + n - 8, W8{});
  } else if (n >= 4) {
    move(d, p, W4{});
    move(d + n - 4, p + n - 4, W4{});
  } else {
    d[0] = p[0];
    d[n / 2] = p[n / 2];
    d[n - 1] = p[n - 1];
  }
}

// The checksumming writer, a block at a time. Every restored byte is
// checksummed and counted; only the first `limit` reach the output. A failed
// write stops the run, or, for a decoder on a thread of its own, ends the
// entry's input (the output's failed flag tells the caller).
struct Sink {
  File* output;
  StoredInput* input;
  bool stop_on_failure;
  uint16_t crc;
  size_t len;         // bytes waiting in buf
  uint64_t total;     // bytes restored before those
  uint64_t limit;     // bytes the output may take in all
  unsigned char buf[BLOCK + SLACK];

  void flush() {
    crc = crc16_block(crc, buf, len);
    if (output != nullptr && total < limit) {
      const uint64_t room = limit - total;
      const size_t n = room < len ? static_cast<size_t>(room) : len;
      if (!file_write(output, buf, n)) write_failed();
    }
    total += len;
    len = 0;
  }
  void write_failed() {
    if (stop_on_failure) stop_write_fail();
    input->left = 0;
  }
  void filled() {
    if (len >= BLOCK) flush();
  }
  // The run-length decoder's outputs.
  void put(const unsigned char* p, size_t n) {
    if (n <= BLOCK - len) {
      // The common case, short stretches between flags: copied in place.
      if (n - 1 < 64) {  // 1 to 64
        copy_short(buf + len, p, n);
      } else {
        std::memcpy(buf + len, p, n);
      }
      len += n;
      filled();
      return;
    }
    while (n > 0) {
      const size_t k = n < BLOCK - len ? n : BLOCK - len;
      std::memcpy(buf + len, p, k);
      len += k;
      p += k;
      n -= k;
      filled();
    }
  }
  void run(unsigned byte, unsigned n) {
    std::memset(buf + len, static_cast<int>(byte), n);
    len += n;
    filled();
  }
  // A block restored whole, outside buf: checksummed and written as it is.
  void direct(const unsigned char* p, size_t n) {
    flush();
    crc = crc16_block(crc, p, n);
    if (output != nullptr && total < limit) {
      const uint64_t room = limit - total;
      if (!file_write(output, p, room < n ? static_cast<size_t>(room) : n)) write_failed();
    }
    total += n;
  }
};

}  // namespace

// A decoding thread's sink, buffers and decoders, used by one entry after
// another; the crunch decoder's table and cache are its own.
struct UnpackState {
  Sink sink;
  unsigned char read_block[BLOCK];
  Unsqueezer unsqueezer;
  Uncruncher uncruncher;
  unsigned char packed[BLOCK + UNCRUNCH_STRING_MAX];  // a crunched entry's packed stream
  CrunchTable table;
  UncrunchCache cache;
  std::string* said;  // where messages go, else standard output
};

namespace {

// The main thread's: over the shared crunch table and cache.
UnpackState main_state;

void say(UnpackState& st, const std::string& text) {
  if (st.said == nullptr) {
    std::fputs(text.c_str(), stdout);
  } else {
    *st.said += text;
  }
}

// Next block of the entry's stored data; 0 at the end. As the byte reader,
// a read that meets the archive's end counts as a byte taken.
size_t stored_block(StoredInput& in, unsigned char* read_block) {
  if (in.left == 0) return 0;
  size_t want = BLOCK;
  if (in.left > 0 && static_cast<size_t>(in.left) < want) want = static_cast<size_t>(in.left);
  size_t got = file_read(in.archive, read_block, want);
  uint32_t taken = static_cast<uint32_t>(got) + (got < want ? 1u : 0u);
  in.left = static_cast<int32_t>(static_cast<uint32_t>(in.left) - taken);
  return got;
}

void unpack_stored(UnpackState& st, StoredInput& in) {
  for (size_t got; (got = stored_block(in, st.read_block)) > 0;) st.sink.direct(st.read_block, got);
}

void unpack_packed(UnpackState& st, StoredInput& in, NcrUnpacker& n) {
  for (size_t got; (got = stored_block(in, st.read_block)) > 0;) ncr_unpack_block(n, st.read_block, got, st.sink);
}

// Each route returns why its data could not be decoded, or nullptr.
const char* unpack_squeezed(UnpackState& st, StoredInput& in, NcrUnpacker& n) {
  Unsqueezer& decoder = st.unsqueezer;
  unsqueeze_start(decoder, in);
  for (size_t got; (got = unsqueeze_block(decoder, in, st.read_block, BLOCK)) > 0;) {
    ncr_unpack_block(n, st.read_block, got, st.sink);
  }
  return decoder.fault;
}

// Without run-length decoding, strings are decoded straight into the sink.
// With it, they are decoded into a block of the packed stream, which the
// run-length decoder then takes whole: flags are common in packed streams,
// and the block decoder passes over the stretches between them in one step.
const char* unpack_crunched(UnpackState& st, StoredInput& in, NcrUnpacker& n, bool run_length) {
  Sink& sink = st.sink;
  Uncruncher& decoder = st.uncruncher;
  unsigned char* const block = run_length ? st.packed : nullptr;
  uncrunch_start(decoder);
  bool flag;
  for (bool more = true; more;) {
    unsigned char* const at = run_length ? block : sink.buf + sink.len;
    const size_t start = run_length ? 0 : sink.len;
    size_t len = 0;  // sink.len < BLOCK, len < BLOCK: a whole string fits either buffer
    while (start + len < BLOCK) {
      const size_t got =
          uncrunch_known_strings(decoder, in, at + len, BLOCK - start - len + UNCRUNCH_KNOWN_SLACK, true);
      if (got > 0) {
        len += got;
        continue;
      }
      const int k = uncrunch_string(decoder, in, at + len, &flag);
      if (k < 0) {
        more = false;
        break;
      }
      len += static_cast<size_t>(k);
    }
    if (run_length) {
      ncr_unpack_block(n, block, len, sink);
    } else {
      sink.len += len;
      sink.filled();
    }
  }
  return decoder.fault;
}

// The length the entry must restore to: a short (code 1) header has no
// length field, its data is the file.
int64_t expected_length(const ArchiveHeader& h, unsigned char stowage) {
  return stowage == STOWAGE_STORED_OLD ? h.stored_size : h.file_length;
}

// Stands the input behind the entry's stored data, where the next header is,
// however much of it the decoder took: a stream that ends early (its end
// symbol met before its last byte) leaves the rest unread. A negative size
// cannot be sound; taking it as "to the end" keeps the caller from reading
// this header again.
void skip_stored(File* input, int64_t data_start, const ArchiveHeader& h) {
  if (h.stored_size < 0) {
    file_seek(input, 0, SEEK_END);
    return;
  }
  const int64_t behind = data_start + h.stored_size - file_tell(input);
  if (behind != 0) file_seek(input, behind, SEEK_CUR);  // 0, the common case: no call
}

}  // namespace

namespace {

int unpack_with(UnpackState& st, File* input, File* output, const ArchiveHeader& h, unsigned char stowage) {
  StoredInput in{input, h.stored_size};
  NcrUnpacker n;
  const int64_t data_start = file_tell(input);
  const int64_t expected = expected_length(h, stowage);
  // Bytes beyond the length are written too: when the checksum proves them
  // right, the length field is what was damaged.
  const uint64_t keep = expected > 0 ? static_cast<uint64_t>(expected) : 0;
  const int64_t output_start = output != nullptr ? file_tell(output) : 0;
  Sink& sink = st.sink;
  sink.output = output;
  sink.input = &in;
  sink.stop_on_failure = st.said == nullptr;
  sink.crc = 0;
  sink.len = 0;
  sink.total = 0;
  sink.limit = LARGEST_FILE;
  const char* fault = nullptr;
  // The name as printed, made only for a message.
  const auto name = [&h] { return std::string(shown_entry(h.name, NAME_FIELD_SIZE).text); };

  switch (stowage) {
    case STOWAGE_STORED_OLD:
    case STOWAGE_STORED:
      unpack_stored(st, in);
      break;
    case STOWAGE_PACKED:
      unpack_packed(st, in, n);
      break;
    case STOWAGE_SQUEEZED:
      fault = unpack_squeezed(st, in, n);
      break;
    case STOWAGE_CRUNCHED_PLAIN:
      fault = unpack_crunched(st, in, n, false);
      break;
    case STOWAGE_CRUNCHED:
      fault = unpack_crunched(st, in, n, true);
      break;
    default:
      say(st, "I don't know how to unpack file " + name() + "\n");
      say(st, "I think you need a newer version of WEX\n");
      skip_stored(input, data_start, h);
      return UNPACK_FAILED;
  }
  sink.flush();
  skip_stored(input, data_start, h);

  if (fault != nullptr) {
    say(st, "WARNING: File " + name() + " is damaged (" + fault + ")\n");
    return UNPACK_DAMAGED;
  }
  if (sink.crc != h.crc) {
    say(st, "WARNING: File " + name() + " fails CRC check\n");
    // Bytes the checksum does not vouch for are kept only up to the length
    // (a pipe has them already).
    if (output != nullptr && output->seekable && sink.total > keep &&
        !file_truncate(output, output_start + static_cast<int64_t>(keep))) {
      if (sink.stop_on_failure) stop_write_fail();
      output->failed = true;
    }
    return UNPACK_FAILED;
  }
  if (expected < 0 || sink.total != static_cast<uint64_t>(expected)) {
    say(st, "WARNING: File " + name() + " fails length check\n");
    if (st.said == nullptr) note_failure();
    return UNPACK_FAILED;
  }
  return 0;
}

}  // namespace

int unpack_entry(File* input, File* output, const ArchiveHeader& h) {
  return unpack_with(main_state, input, output, h, current_stowage);
}

UnpackState* unpack_state_new() {
  auto* st = new (std::nothrow) UnpackState;
  if (st == nullptr) return nullptr;
  st->uncruncher.table = &st->table;
  st->uncruncher.cache = &st->cache;
  return st;
}

void unpack_state_free(UnpackState* st) { delete st; }

int unpack_entry_aside(UnpackState& st, File* input, File* output, const ArchiveHeader& h,
                       unsigned char stowage, std::string* said) {
  st.said = said;
  return unpack_with(st, input, output, h, stowage);
}
