#include "archiver/packing/pack_stops.h"

#include <cstdlib>

#include "archiver/common/fatal.h"

const PackStops PROGRAM_STOPS{fatal_abort, stop_write_fail, stop_temp_write_fail};

void pack_stop_abort(const PackStops& s, const char* first, const char* second) {
  s.abort(first, second);
  std::abort();
}

void pack_stop_write_fail(const PackStops& s) {
  s.write_fail();
  std::abort();
}

void pack_stop_temp_write_fail(const PackStops& s) {
  s.temp_write_fail();
  std::abort();
}
