// Whole-file operations on host paths: renaming and removing.
#pragma once

// Renames from to to, replacing an existing to. False on failure (errno kept).
bool host_rename(const char* from, const char* to);

// Removes the file path names. False on failure (errno kept).
bool host_remove(const char* path);
