// Fuzz target: the command line and the typed answers. The input up to its
// first newline is the command line (arguments split at 0 bytes, each then
// split by the program as DOS would); the rest is standard input, the answers
// to its prompt and questions. The work folder holds an archive FUZZ.WEX and a
// file NOTES.TXT to work on. Inputs that could name a place outside the work
// folder (a '/', a "..", or a '\' that starts a name) are passed over, since
// the harness runs with the fuzzer's rights. The run must end with status 0
// or 1.
#include "fuzz/harness.h"

#include <string>
#include <vector>

#include "archiver/frontend/command_loop.h"

namespace {

bool stays_inside(const std::string& text) {
  if (text.find('/') != std::string::npos || text.find("..") != std::string::npos) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts_name = i == 0 || std::strchr(" \t\r\n", text[i - 1]) != nullptr || text[i - 1] == '\0';
    if (text[i] == '\\' && starts_name) return false;
  }
  return true;
}

// A small sound archive of NOTES.TXT, made once by the engine.
const std::string& sample_archive() {
  static const std::string bytes = [] {
    fuzzkit::name_archive();
    std::string made;
    fuzzkit::guarded([&] {
      fuzzkit::write_text_file("NOTES.TXT");
      static char name[] = "NOTES.TXT";
      update_archive(name);
      made = fuzzkit::contents("FUZZ.WEX");
    }, false);
    return made;
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (!stays_inside(input)) return 0;
  const size_t line_end = std::min(input.find('\n'), input.size());
  std::vector<std::string> words{"kobwex"};
  for (size_t at = 0; at <= line_end && words.size() < 16;) {
    size_t end = std::min(input.find('\0', at), line_end);
    words.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() == 2 && words[1].empty()) words.pop_back();
  const std::string answers = line_end < input.size() ? input.substr(line_end + 1) : std::string();

  const std::string& archive = sample_archive();
  fuzzkit::name_archive();
  file_name[0] = '\0';
  fuzzkit::write_file("FUZZ.WEX", reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  fuzzkit::write_text_file("NOTES.TXT");
  fuzzkit::write_file("ANSWERS", reinterpret_cast<const uint8_t*>(answers.data()), answers.size());
  fuzzkit::check(std::freopen("ANSWERS", "r", stdin) != nullptr && ::fileno(stdin) == 0, "answers as stdin");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status = -1;
  const auto stop = fuzzkit::guarded([&] { status = command_loop_main(static_cast<int>(words.size()), argv.data()); });
  if (stop) status = stop->status;
  fuzzkit::check(std::freopen("/dev/null", "r", stdin) != nullptr, "stdin back to /dev/null");
  fuzzkit::check(status == 0 || status == 1, "exit status is 0 or 1");
  return 0;
}
