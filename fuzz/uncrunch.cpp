// Fuzz target: arbitrary crunched data after run-length packing (stowage 6) unpacked through unpack_entry under a crafted header.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::decode_entry(STOWAGE_CRUNCHED, data, size);
  return 0;
}
