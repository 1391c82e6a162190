// The process environment on POSIX.
#include "color_installer/platform/environment.h"

#include <cstring>
#include <string_view>

// Searches the process's environ array directly, and judges a locale's character set from its name
// alone.
extern char** environ;

int env_value(const char* name, std::string* value, size_t size) {
  value->clear();
  size_t name_length = std::strlen(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    // Comparing lengths first keeps a mere prefix of an entry's name from matching.
    if (!equals || static_cast<size_t>(equals - *entry) != name_length) continue;
    if (std::strncmp(*entry, name, name_length) != 0) continue;
    std::string_view whole(equals + 1);
    // Size counts one place for an end mark: 4 keeps three characters, while the full length is
    // still returned.
    value->assign(whole.substr(0, size > 0 ? size - 1 : 0));
    return static_cast<int>(whole.size());
  }
  return -1;
}

bool locale_name_utf8(std::string_view name) {
  name = name.substr(0, name.find('@'));
  size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(dot + 1);
  std::string plain;
  for (char c : name)
    if (c != '-') plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return plain == "utf8";
}
