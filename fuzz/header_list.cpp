// Fuzz target: any bytes as an archive, read header by header and listed (L).
#include "fuzz/harness.h"

#include "archiver/frontend/operations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::name_archive();
  fuzzkit::write_file("FUZZ.WEX", data, size);
  fuzzkit::guarded([] { list_archive(); });
  return 0;
}
