/*
 * A stop calls the function of the set it is given and then std::abort, so the process ends even
 * if that function returns; GIVE_UP_STOPS throws instead, which unwinds before the abort.
 */
#include "archiver/packing/pack_stops.h"

#include <cstdlib>

#include "archiver/common/fatal.h"

const PackStops PROGRAM_STOPS{fatal_abort, stop_write_fail, stop_temp_write_fail};

namespace {
void give_up_abort(const char*, const char*) { throw PackGivenUp{}; }
void give_up() { throw PackGivenUp{}; }
}  // namespace

const PackStops GIVE_UP_STOPS{give_up_abort, give_up, give_up};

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
