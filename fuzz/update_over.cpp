// Fuzz target: U, or Z through the command line, over any bytes as the existing
// archive. The first byte picks the command (bit 7: Z) and the file added (low
// bits: before, between, after or equal to the seeds' entries); the rest is
// the archive. What must hold after it: fuzzkit::rewrite_over.
#include "fuzz/harness.h"

#include "archiver/frontend/command_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const NAMES[] = {"AAAA.TXT", "HELLO.TXT", "NOTES.TXT", "ZZZZ.TXT"};
  const char* added = NAMES[data[0] & 3];
  const bool quiet = (data[0] & 0x80) != 0;
  fuzzkit::write_text_file(added);
  fuzzkit::rewrite_over(data + 1, size - 1, {"FUZZ.WEX", added}, [&] {
    if (quiet) {
      std::string words[] = {"kobwex", "Z", "FUZZ.WEX", added};
      char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
      command_loop_main(4, argv);
    } else {
      static char name[FILE_NAME_SIZE];
      std::snprintf(name, sizeof name, "%s", added);
      update_archive(name);
    }
  });
  return 0;
}
