// The process environment.
#pragma once

#include <cstddef>
#include <string>

// The value of the first environment entry whose name equals name (case significant), at
// most size - 1 characters of it in *value; gives the value's full length, or -1 (and the
// empty text) when there is no such entry.
int env_value(const char* name, std::string* value, size_t size);
