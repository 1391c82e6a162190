// The named stops.
#include "archiver/common/fatal.h"

#include "archiver/common/run_state.h"

namespace {
// Each named stop hands fatal_abort two texts, printed with a space between them, and does not
// return.
constexpr const char* WRITE_FAIL = "Write fail (disk full?)";
}

void stop_write_fail() { fatal_abort(WRITE_FAIL, ""); }

void stop_archive_write_fail() { fatal_abort(archive_name, ": Write fail (disk full?)"); }

void stop_temp_write_fail() { fatal_abort("WEX> fputch: ", WRITE_FAIL); }
