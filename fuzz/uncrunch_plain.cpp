// Fuzz target: arbitrary crunched data without run-length packing (stowage 5) unpacked through unpack_entry under a crafted header.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::decode_entry(STOWAGE_CRUNCHED_PLAIN, data, size);
  return 0;
}
