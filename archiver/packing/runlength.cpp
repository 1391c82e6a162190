// The run-length layer's state and its cold paths.
#include "archiver/packing/runlength.h"

#include <cstdio>

#include "archiver/frontend/fatal.h"

NcrPackState ncr_pack = {0, -1, 1, -1};
NcrUnpackState ncr_unpack = {0, 0};

int32_t source_length = 0;
uint16_t source_crc = 0;
uint16_t unpack_crc = 0;
int32_t stored_bytes_left = 0;

void ncr_pack_bad_state() { fatal_abort("Bug - bad ncr state\n", ""); }

void ncr_pack_reset() { ncr_pack.state = 0; }

int ncr_pack_run(File* source, int first_repeat) {
  // The counters stay in registers while the run is read.
  const int last = first_repeat;
  uint16_t crc = source_crc;
  int32_t length = source_length;
  int run = 2;
  int next;
  for (;;) {
    next = file_get(source);
    if (next >= 0) {
      crc = crc16_update(crc, static_cast<unsigned>(next));
      ++length;
    }
    if (next != last || run >= RUN_MAX) break;
    ++run;
  }
  source_crc = crc;
  source_length = length;
  ncr_pack.run_count = static_cast<int16_t>(run);
  ncr_pack.pending_byte = static_cast<int16_t>(next);
  if (run == 2) {
    ncr_pack.state = 2;
    return last;
  }
  ncr_pack.state = 3;
  return RUN_FLAG;
}

void checked_write_failed() { fatal_abort("Write fail (disk full?)", ""); }

void ncr_unpack_bad_state() {
  char text[48];
  std::snprintf(text, sizeof text, "Bad NCR unpacking state (%d)", ncr_unpack.state);
  fatal_abort(text, "");
}

void ncr_unpack_reset() {
  ncr_unpack.state = 0;
  ncr_unpack.repeat_byte = 0;
}
