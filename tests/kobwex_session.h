// What the end-to-end tests of one archiver session share: the archive name,
// the text a command printed, and a sample archive of every stowage.
#pragma once

#include <string>
#include <vector>

#include "tests/archive_builder.h"

namespace kobwex_session {

inline const char ARCHIVE[] = "WORK.WEX";

// What the command printed: the text between the start-up lines and the next prompt.
inline std::string command_output(const std::string& out) {
  const std::string start = "WEX> Processing archive: WORK.WEX\n";
  const std::string prompt = "\nWEX[WORK.WEX]> Enter command";
  size_t from = out.find(start);
  if (from == std::string::npos) return "<no start-up line> " + out;
  from += start.size();
  size_t to = out.find(prompt, from);
  return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One entry of every stowage, each with the contents it unpacks to.
struct Sample {
  const char* name;
  unsigned char stowage;
  std::string data;
  std::string content;
};

inline const std::vector<Sample>& samples() {
  static const std::vector<Sample> s = {
      {"A.TXT", 2, "Hello, world\n", "Hello, world\n"},
      {"B.TXT", 3, wexfix::hex("41 90 05 42"), "AAAAAB"},
      {"C.TXT", 4, wexfix::hex("01 00 BE FF FF FE 02"), "A"},
      {"D.TXT", 4, wexfix::hex("03 00 01 00 02 00 BE FF 6F FF FB FF FF FE D8"), "AAAA"},
      {"E.TXT", 5, wexfix::hex("0A 5D 1F B9 00 A5"), "AAAAAAA"},
      {"F.TXT", 6, wexfix::hex("0A 50 82 D6 69 8B"), "ABABABA"},
      {"G.TXT", 1, "short header", "short header"},
  };
  return s;
}

inline std::string sample_archive() {
  std::string a;
  for (const Sample& s : samples()) a += wexfix::coded(s.stowage, s.name, s.data, s.content);
  return a + wexfix::end_mark();
}

}  // namespace kobwex_session
