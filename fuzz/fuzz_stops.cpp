// Fuzz build only: the program's stops become exceptions, and every File the
// engine opens is tracked, so that one process can run input after input.
//
// fatal_abort replaces archiver/common/fatal.cpp in the fuzz core. The
// engine's one other stop, exit(1) after an unknown stowage code, reaches
// __wrap_exit through the linker's --wrap=exit; outside a harness call (the
// fuzzer's own exits) it is the real exit. The File openers and file_close are
// wrapped the same way (--wrap on their mangled names), so that the Files a
// stop leaves open are closed again instead of counting as leaks.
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

File* track(File* f) {
  if (f != nullptr) open_files().insert(f);
  return f;
}

}  // namespace

void fatal_abort(const char* first, const char* second) {
  (void)first;
  (void)second;
  throw fuzzkit::FatalStop{1};
}

extern "C" {
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __wrap_exit(int status) {
  if (status == 1 && fuzzkit::inside_input) throw fuzzkit::FatalStop{1};
  __real_exit(status);
}

// The openers are C++ functions, so the linker wraps their mangled names.
File* __real__Z14file_open_readPKc(const char* path);
File* __real__Z16file_open_updatePKc(const char* path);
File* __real__Z11file_createPKc(const char* path);
File* __real__Z20file_create_nofollowPKc(const char* path);
File* __real__Z16file_open_appendPKc(const char* path);
bool __real__Z10file_closeP4File(File* f);

File* __wrap__Z14file_open_readPKc(const char* path) {
  return track(__real__Z14file_open_readPKc(path));
}
File* __wrap__Z16file_open_updatePKc(const char* path) {
  return track(__real__Z16file_open_updatePKc(path));
}
File* __wrap__Z11file_createPKc(const char* path) { return track(__real__Z11file_createPKc(path)); }
File* __wrap__Z20file_create_nofollowPKc(const char* path) {
  return track(__real__Z20file_create_nofollowPKc(path));
}
File* __wrap__Z16file_open_appendPKc(const char* path) {
  return track(__real__Z16file_open_appendPKc(path));
}
bool __wrap__Z10file_closeP4File(File* f) {
  open_files().erase(f);
  return __real__Z10file_closeP4File(f);
}
}

void fuzzkit::close_stray_files() {
  std::set<File*> left;
  left.swap(open_files());
  for (File* f : left) __real__Z10file_closeP4File(f);
}
