// Fuzz target: the installer's key scanner over any byte stream (the byte FFh standing for
// a wait that ran out, as no terminal sends it): no Esc ever comes out as a key, a byte fed
// again is always taken, a wait leaves no sequence begun, and a whole sequence fed after
// any stream and a wait types nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/kobcolor_harness.h"
#include "color_installer/platform/key_scan.h"

namespace {

using kobcolor_fuzz::check;

constexpr uint8_t WAIT = 0xff;

int feed(KeyScanner* scanner, uint8_t byte) {
  KeyScanner::Step step = scanner->feed(byte);
  if (!step.consumed) {
    step = scanner->feed(byte);
    check(step.consumed, "a byte fed again is not taken");
  }
  check(step.key == SCAN_NO_KEY || (step.key >= 0 && step.key <= 0xff && step.key != 0x1b),
        "a key out of range, or Esc as a key");
  check(step.key == SCAN_NO_KEY || !scanner->inside_sequence(), "a key while a sequence is begun");
  return step.key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyScanner scanner;
  size_t keys = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == WAIT) {
      scanner.timeout();
      check(!scanner.inside_sequence(), "a sequence still begun after a wait");
      continue;
    }
    keys += feed(&scanner, data[i]) != SCAN_NO_KEY;
  }
  check(keys <= size, "more keys than bytes");
  scanner.timeout();
  static const std::string WHOLE[] = {"\x1b[1;5A", "\x1bOQ", "\x1b[M q!", "\x1b[<0;11;5m", "\x1b]0;qx\a",
                                      "\x1bPqx\x1b\\", "\x1bx"};
  for (const std::string& sequence : WHOLE) {
    for (char c : sequence) check(feed(&scanner, static_cast<uint8_t>(c)) == SCAN_NO_KEY, "a sequence typed a key");
    check(!scanner.inside_sequence(), "a whole sequence left begun");
  }
  return 0;
}
