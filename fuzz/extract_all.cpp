// Fuzz target: any bytes as an archive, every entry extracted (A) into the work folder and nowhere else.
#include "fuzz/harness.h"

#include "archiver/frontend/operations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::name_archive();
  fuzzkit::write_file("FUZZ.WEX", data, size);
  static char pattern[] = "*.*";
  fuzzkit::guarded([] { extract_files(false, pattern); });
  return 0;
}
