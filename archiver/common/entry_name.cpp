// Stored entry names: the leading parts an extraction refuses cut off.
#include "archiver/common/entry_name.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

const char* stored_entry_name(const char* given) {
  const char* start = given;
  for (const char* p = given; *p != '\0'; ++p) {
    if (*p == ':') start = p + 1;
  }
  // Each component in turn; a ".." moves the start behind it.
  const char* part = start;
  for (const char* p = start;; ++p) {
    if (*p == '\0' || is_separator(*p)) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') start = p;
      if (*p == '\0') break;
      part = p + 1;
    }
  }
  while (is_separator(*start)) ++start;
  return start;
}
