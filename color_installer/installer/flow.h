// The installer's spine: start-up and banner, finding the shell's executable as named or
// along PATH, the search for its colour matrix and the two ways out (save or quit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "color_installer/platform/file.h"

inline constexpr size_t NAME_LIMIT = 255;     // target name, as the user gives it
inline constexpr size_t PATH_LIMIT = 4095;    // PATH value and candidate paths on this host
inline constexpr size_t SEARCH_CHUNK = 16384;  // bytes read per step of the search

extern std::string candidate_path;  // where the file was found
extern TargetFile target_file;      // open for reading and writing once found

// Finds the file as named, else in each directory of PATH (split at ":", joined with "/";
// an empty element is the root directory). *path is the name that opened, or the name
// itself when none did. Candidates longer than PATH_LIMIT are not tried, nor a PATH element
// cut by that limit.
bool locate_target(const std::string& name, std::string* path);

// Searches target_file from its start for the first marker followed by a whole 32-byte
// block; on success fills color_matrix and matrix_position and leaves the file there.
// Reads each byte once, in chunks of SEARCH_CHUNK, and writes the progress line
// "\n %ld bytes read so far ... " for each chunk (shown on the terminal as it goes). A read
// error ends the search like the end of the file; a signal ends the program through
// abort_with between two chunks.
bool find_matrix();

// Resets the screen, writes the 32 bytes at matrix_position and closes the file; aborts
// with "Unable to write to file" when that fails. Writes nothing, aborting with "KOB file
// changed since the search, nothing written", when the file at candidate_path is no longer
// the one searched (another device or inode) or no longer holds the marker there in full.
void save_and_exit();

// Closes the file without writing.
void quit_without_saving();

// The main sequence; never returns.
[[noreturn]] void installer_main(int argc, char** argv);
