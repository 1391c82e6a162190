// Fuzz target: D over any bytes as the existing archive. The first byte picks
// the pattern (all, one name, a kind, a first letter, none); the rest is the
// archive. What must hold after it: fuzzkit::rewrite_over.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const PATTERNS[] = {"*.*", "HELLO.TXT", "*.BIN", "T*.*",
                                         "NOTHING.XYZ", "?????.*", "*", "R*.BIN"};
  const char* pattern = PATTERNS[data[0] & 7];
  fuzzkit::rewrite_over(data + 1, size - 1, {"FUZZ.WEX"}, [&] {
    static char given[FILE_NAME_SIZE];
    std::snprintf(given, sizeof given, "%s", pattern);
    delete_files(given);
  });
  return 0;
}
