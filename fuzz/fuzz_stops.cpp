// Fuzz build only: the program's stops become exceptions, and every File the
// engine opens is watched, so that one process can run input after input.
//
// This file takes the place of archiver/common/program_end.cpp in the fuzz
// core. Both stops do the program's own clean-up first (the pending
// extraction removed, an update under way undone, the lock let go), then
// throw; end_program throws only inside a harness call, the fuzzer's own exits
// go through std::exit. The File layer's watch reports each File opened and
// closed, so that the Files a stop leaves open are closed again instead of
// counting as leaks.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "archiver/common/fatal.h"
#include "archiver/platform/file.h"
#include "archiver/platform/output_file.h"
#include "archiver/platform/update_guard.h"
#include "fuzz/harness.h"

namespace {

std::set<File*>& open_files() {
  static std::set<File*> files;
  return files;
}

const FileWatch WATCH = {
    [](File* f) { open_files().insert(f); },
    [](File* f) { open_files().erase(f); },
};

// In force before any harness opens a File.
const bool watching = [] {
  file_set_watch(&WATCH);
  return true;
}();

void clean_up() {
  output_remove_pending();
  std::fflush(stdout);
  guard_undo();
}

}  // namespace

void fatal_abort(const char* first, const char* second) {
  (void)first;
  (void)second;
  clean_up();
  throw fuzzkit::FatalStop{1};
}

void end_program(int status) {
  clean_up();
  if (fuzzkit::inside_input) throw fuzzkit::FatalStop{status};
  std::exit(status);
}

void fuzzkit::close_stray_files() {
  (void)watching;
  std::set<File*> left;
  left.swap(open_files());
  for (File* f : left) file_close(f);
}
