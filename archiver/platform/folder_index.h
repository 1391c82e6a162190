// Case-insensitive name lookup in folders. Each folder is read once per run
// and its index kept up to date as the archiver makes names in it; a folder
// that another process changes (its modification time moved) is read again.
#pragma once

#include <string>

// The name in the open folder dir_fd that stands for part: part itself when
// it exists in any form (a dangling link counts), else the smallest existing
// name equal to it ignoring the case of the letters a to z; empty when none.
std::string folder_find(int dir_fd, const char* part);

// Notes that this run has just made name in the open folder dir_fd.
void folder_noted(int dir_fd, const char* name);

// Forgets every folder's index: each is read again when next needed. For a
// host that runs the engine many times in one process, whose folders come and
// go between runs.
void folder_index_forget();
