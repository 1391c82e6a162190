// The process environment on POSIX.
#include "color_installer/platform/environment.h"

#include <cstring>
#include <string_view>

extern char** environ;

int env_value(const char* name, std::string* value, size_t size) {
  value->clear();
  size_t name_length = std::strlen(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (!equals || static_cast<size_t>(equals - *entry) != name_length) continue;
    if (std::strncmp(*entry, name, name_length) != 0) continue;
    std::string_view whole(equals + 1);
    value->assign(whole.substr(0, size > 0 ? size - 1 : 0));
    return static_cast<int>(whole.size());
  }
  return -1;
}
