// Whole-file operations on host paths.
#include "archiver/platform/replace.h"

#include <unistd.h>

#include <cstdio>

bool host_rename(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool host_remove(const char* path) { return ::unlink(path) == 0; }
