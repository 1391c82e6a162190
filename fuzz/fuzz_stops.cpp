// Fuzz build only: the program's stops become exceptions, and every File the
// engine opens is tracked, so that one process can run input after input.
//
// This file takes the place of archiver/common/program_end.cpp in the fuzz
// core. end_program throws only inside a harness call; the fuzzer's own exits
// go through std::exit. The File layer reports each File it opens and closes
// (fuzz_file_opened, fuzz_file_closing, compiled in under KOB_FUZZING), so
// that the Files a stop leaves open are closed again instead of counting as
// leaks.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "archiver/common/fatal.h"
#include "archiver/platform/file.h"
#include "fuzz/harness.h"

namespace {

std::set<File*>& open_files() {
  static std::set<File*> files;
  return files;
}

}  // namespace

void fatal_abort(const char* first, const char* second) {
  (void)first;
  (void)second;
  throw fuzzkit::FatalStop{1};
}

void end_program(int status) {
  if (fuzzkit::inside_input) throw fuzzkit::FatalStop{status};
  std::exit(status);
}

void fuzz_file_opened(File* f) { open_files().insert(f); }

void fuzz_file_closing(File* f) { open_files().erase(f); }

void fuzzkit::close_stray_files() {
  std::set<File*> left;
  left.swap(open_files());
  for (File* f : left) file_close(f);
}
