// Writes a sample KOB executable for trying KOBCOLOR: a small file of our own bytes that
// carries the colour matrix block with default attributes of our choosing. Build tool only,
// not part of the installer's core library.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr long SAMPLE_SIZE = 24576;
constexpr long MATRIX_AT = 16382;  // two bytes before the second search chunk

// The block as the installer reads it: marker, thirteen words in block order, stack_use.
constexpr uint16_t WORDS[14] = {
    0x17,  // offset 4: element 1, normal file: light grey on blue
    0x71,  // offset 6: element 2, high-lighted file: blue on light grey
    0x1B,  // offset 8: element 3, window border: light cyan on blue
    0x70,  // offset 10: element 6, window titles and hex dump: black on light grey
    0x1A,  // offset 12: element 5, tagged files: light green on blue
    0x1F,  // offset 14: element 4, DIR files: white on blue
    0x2F,  // offset 16: element 7, high-lighted lines: white on green
    0x07,  // offset 18: element 8, normal lines and window: light grey on black
    0x3F,  // offset 20: element 9, other windows: white on cyan
    0x0F,  // offset 22: element 10, command line: white on black
    0x4F,  // offset 24: element 11, error messages: white on red
    0x0E,  // offset 26: element 12, prompt messages: yellow on black
    0x02,  // offset 28: element 13, telecom window: green on black
    0x01,  // offset 30: stack_use on
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT\n");
    return 2;
  }
  std::vector<uint8_t> bytes(SAMPLE_SIZE);
  const char head[] = "MZ KOBCOLOR sample: not a program, only a home for the colour matrix.\r\n";
  uint32_t seed = 0x2545F491u;
  for (long i = 0; i < SAMPLE_SIZE; ++i) {
    seed = seed * 1103515245u + 12345u;
    uint8_t b = static_cast<uint8_t>(seed >> 16);
    bytes[i] = b == 0x56 ? 0x57 : b;  // no 78h 56h pair, so no marker but ours
  }
  for (size_t i = 0; i + 1 < sizeof head; ++i) bytes[i] = static_cast<uint8_t>(head[i]);
  const uint8_t marker[4] = {0x78, 0x56, 0x34, 0x12};
  for (int i = 0; i < 4; ++i) bytes[MATRIX_AT + i] = marker[i];
  for (int w = 0; w < 14; ++w) {
    bytes[MATRIX_AT + 4 + 2 * w] = static_cast<uint8_t>(WORDS[w] & 0xFF);
    bytes[MATRIX_AT + 5 + 2 * w] = static_cast<uint8_t>(WORDS[w] >> 8);
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  ok = std::fclose(out) == 0 && ok;
  if (!ok) std::perror(argv[1]);
  return ok ? 0 : 1;
}
