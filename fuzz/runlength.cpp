// Fuzz target: arbitrary run-length packed data (stowage 3) unpacked through unpack_entry under a crafted header.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::decode_entry(STOWAGE_PACKED, data, size);
  return 0;
}
