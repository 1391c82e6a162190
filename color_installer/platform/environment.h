// The process environment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The value of the first environment entry whose name equals name (case significant), at
// most size - 1 characters of it in *value; gives the value's full length, or -1 (and the
// empty text) when there is no such entry.
int env_value(const char* name, std::string* value, size_t size);

// Whether a locale's name says that its character set is UTF-8: the part after its '.'
// (without any "@modifier"), or the whole name when it has no '.', is UTF-8 in any case,
// with or without the '-' ("en_US.UTF-8", "C.utf8", "de_DE.UTF-8@euro", "UTF-8"). For a
// locale the system does not have, which cannot be asked for its character set.
bool locale_name_utf8(std::string_view name);
