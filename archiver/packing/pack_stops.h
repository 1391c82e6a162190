// How the packing code ends a run it cannot go on with: through the
// program's stops, or (for a file packed beside the main work) through
// functions that hand the file back to the caller without ending anything.
#pragma once

// Each function must not return.
struct PackStops {
  void (*abort)(const char* first, const char* second);  // as fatal_abort
  void (*write_fail)();                                  // as stop_write_fail
  void (*temp_write_fail)();                             // as stop_temp_write_fail
};

// The program's own stops.
extern const PackStops PROGRAM_STOPS;

// Stops that throw PackGivenUp: the work is given up and the caller, on the
// main thread, decides what follows.
struct PackGivenUp {};
extern const PackStops GIVE_UP_STOPS;

[[noreturn]] void pack_stop_abort(const PackStops& s, const char* first, const char* second);
[[noreturn]] void pack_stop_write_fail(const PackStops& s);
[[noreturn]] void pack_stop_temp_write_fail(const PackStops& s);
