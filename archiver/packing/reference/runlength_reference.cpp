// Reference forms of the run-length layer (tests, fuzzing and benchmarks only).
#include "archiver/packing/reference/runlength_reference.h"

#include <cstdio>

#include "archiver/common/fatal.h"

NcrPackState ncr_pack = {0, -1, 1, -1};
NcrUnpackState ncr_unpack = {0, 0};

int32_t source_length = 0;
uint16_t source_crc = 0;
uint16_t unpack_crc = 0;
int32_t stored_bytes_left = 0;

int counted_read(File* source) {
  int c = file_get(source);
  if (c >= 0) {
    source_crc = crc16_update(source_crc, static_cast<unsigned>(c));
    ++source_length;
  }
  return c;
}

namespace {

// State 1 after a byte equal to the last one: measures the rest of the run.
int ncr_pack_run(File* source, int last) {
  // Starts at 2: the literal already handed out and the equal byte just read.
  int run = 2;
  int next;
  for (;;) {
    next = counted_read(source);
    // The byte is read before the limit is tested, so at RUN_MAX an equal byte is already in hand;
    // it becomes the pending byte and opens a new run.
    if (next != last || run >= RUN_MAX) break;
    ++run;
  }
  ncr_pack.run_count = static_cast<int16_t>(run);
  ncr_pack.pending_byte = static_cast<int16_t>(next);
  // A run of two goes out as plain literals, the flag and count being no shorter: "aab" gives a,
  // a, b.
  if (run == 2) {
    ncr_pack.state = 2;
    return last;
  }
  ncr_pack.state = 3;
  return RUN_FLAG;
}

}  // namespace

int ncr_pack_next(File* source) {
  switch (ncr_pack.state) {
    case 1: {
      const int last = ncr_pack.last_byte;
      // A flag byte in the data is followed by 0x00 to tell it from a run. State 0 then takes the
      // next byte without comparing, so flag bytes never form runs: 90 90 becomes 90 00 90 00.
      if (last == RUN_FLAG) {
        ncr_pack.state = 0;
        return 0x00;
      }
      // The state stays 1, so later calls also return -1 without reading the source again.
      if (last == -1) return -1;
      const int next = counted_read(source);
      if (next == last) return ncr_pack_run(source, next);
      // A run of 1: the byte that ended it goes out as the next literal.
      ncr_pack.run_count = 1;
      ncr_pack.pending_byte = static_cast<int16_t>(next);
      ncr_pack.last_byte = static_cast<int16_t>(next);
      return next;
    }
    case 0: {
      ncr_pack.state = 1;
      int c = counted_read(source);
      ncr_pack.last_byte = static_cast<int16_t>(c);
      return c;
    }
    case 2:
      ncr_pack.state = 1;
      ncr_pack.last_byte = ncr_pack.pending_byte;
      return ncr_pack.pending_byte;
    case 3:
      ncr_pack.state = 2;
      return ncr_pack.run_count;
    default:
      fatal_abort("Bug - bad ncr state\n", "");
  }
}

// State 0 sets last_byte before state 1 looks at it, and a run sets the count and pending byte
// before states 2 and 3 use them.
void ncr_pack_reset() { ncr_pack.state = 0; }

void checked_write(int byte, File* output) {
  unpack_crc = crc16_update(unpack_crc, static_cast<unsigned>(byte));
  if (output != nullptr && !file_put(output, byte)) stop_write_fail();
}

namespace {

struct CheckedWriter {
  File* output;
  void put(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) checked_write(p[i], output);
  }
  void run(unsigned byte, unsigned n) {
    for (unsigned i = 0; i < n; ++i) checked_write(static_cast<int>(byte), output);
  }
};

}  // namespace

void ncr_unpack_put(int byte, File* output) {
  // Tested before the conversion below, where count_next would turn a bad state into an ordinary
  // literal.
  if (ncr_unpack.state != 0 && ncr_unpack.state != 1) {
    char text[48];
    std::snprintf(text, sizeof text, "Bad NCR unpacking state (%d)", ncr_unpack.state);
    fatal_abort(text, "");
  }
  NcrUnpacker d;
  d.count_next = ncr_unpack.state == 1;
  d.repeat = ncr_unpack.repeat_byte;
  const unsigned char b = static_cast<unsigned char>(byte);
  CheckedWriter w{output};
  ncr_unpack_block(d, &b, 1, w);
  // Copied back so that a flag taken in this call makes the next call's byte a count.
  ncr_unpack.state = d.count_next ? 1 : 0;
  ncr_unpack.repeat_byte = d.repeat;
}

void ncr_unpack_reset() {
  ncr_unpack.state = 0;
  ncr_unpack.repeat_byte = 0;
}

int limited_read(File* archive) {
  StoredInput in{archive, stored_bytes_left};
  const int c = stored_read(in);
  stored_bytes_left = in.left;
  return c;
}
