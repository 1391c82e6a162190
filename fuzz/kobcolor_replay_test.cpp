// Runs the installer's fuzz harnesses without libFuzzer in the ordinary suite: a few inputs
// that reach each harness's checks, and every input kept under fuzz/regressions/<harness>/.
// A harness that finds its invariant broken aborts, which fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define LLVMFuzzerTestOneInput fuzz_kobcolor_marker
#include "fuzz/kobcolor_marker.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_kobcolor_keys
#include "fuzz/kobcolor_keys.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_kobcolor_theme
#include "fuzz/kobcolor_theme.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

namespace fs = std::filesystem;

void run(int (*harness)(const uint8_t*, size_t), const std::string& input) {
  harness(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

void run_kept(int (*harness)(const uint8_t*, size_t), const char* name) {
  const fs::path folder = fs::path(__FILE__).parent_path() / "regressions" / name;
  if (!fs::exists(folder)) return;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    run(harness, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
}

std::string block_words() {
  std::string words;
  for (int i = 0; i < 28; ++i) words.push_back(static_cast<char>(i * 37 + 11));
  return words;
}

TEST(KobcolorFuzzReplay, MarkerSearch) {
  const std::string marker = "\x78\x56\x34\x12";
  // Filler lengths (bytes 1 and 2) that put the marker at, across and after a chunk's end.
  for (int filler : {0, 16380, 16382, 16383, 16384, 32000}) {
    SCOPED_TRACE(filler);
    std::string head = {'\x05', static_cast<char>(filler & 0xff), static_cast<char>(0x80 | filler >> 8)};
    run(fuzz_kobcolor_marker, head + marker + block_words());
    run(fuzz_kobcolor_marker, head + marker + "short");
    run(fuzz_kobcolor_marker, head + "\x78\x56\x34" + marker + block_words() + marker);
  }
  run_kept(fuzz_kobcolor_marker, "kobcolor_marker");
}

TEST(KobcolorFuzzReplay, KeyScanner) {
  for (const char* input : {"\x1b[1;5A\xffq", "\x1b[M\xff q", "\x1b]0;x\x1b\\\x1b" "OQ", "\x1b\x1b\x1bx\x04",
                            "\x1bP\x18q\x1b[<0;1;1M"})
    run(fuzz_kobcolor_keys, input);
  run_kept(fuzz_kobcolor_keys, "kobcolor_keys");
}

TEST(KobcolorFuzzReplay, ThemeFormat) {
  for (const std::string& input :
       {block_words(), std::string("5 = 14,1 word 7F1E\nstack-use = on word 0002\n"),
        std::string("# only a comment"), std::string("1 = 7,1\n1 = 7,1\n"), std::string("stack-use = off\n3=1,2\r\n")})
    run(fuzz_kobcolor_theme, input);
  run_kept(fuzz_kobcolor_theme, "kobcolor_theme");
}

}  // namespace
