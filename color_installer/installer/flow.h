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
inline constexpr int64_t SEARCH_LIMIT = int64_t{1} << 31;  // a block lies wholly below it

extern std::string candidate_path;  // where the file was found
extern TargetFile target_file;      // open for reading and writing once found

// Finds the file as named, else in each directory of PATH (split at ":", joined with "/";
// an empty element is the root directory). *path is the name that opened, or the name
// itself when none did. In each place each part of the name is found in any case of its
// letters a to z when it does not stand there as given (KOB.EXE, kob.exe, Kob.Exe,
// work/KOB.EXE for WORK/kob.exe). Candidates longer than
// PATH_LIMIT are not tried, nor a PATH element cut by that limit. When none opens, *error
// (if given) is the first failure other than a missing file, else ENOENT.
bool locate_target(const std::string& name, std::string* path, int* error = nullptr);

// Searches target_file from its start for the first marker followed by a whole 32-byte
// block lying wholly below SEARCH_LIMIT; on success fills color_matrix and matrix_position
// and leaves the file there. Not found, *why (if given) is empty, the system's reason for a
// read error, or says that the file is too large to search past 2 GiB. Without progress
// no line is written.
// Reads each byte once, in chunks of SEARCH_CHUNK, and writes the progress line
// "\n %ld bytes read so far ... " for each chunk (shown on the terminal as it goes). A read
// error ends the search like the end of the file; a signal ends the program through
// abort_with between two chunks.
bool find_matrix(std::string* why = nullptr, bool progress = true);

// True when the file at candidate_path is still the one searched (device and inode) and
// holds at matrix_position the 32 bytes that the search read there.
bool block_unchanged();

// Writes the 32 bytes of the copy at matrix_position, flushed to the disk; false (with
// target_file.error set) when any part failed, the old bytes then put back.
bool write_block();

// "Unable to write to file" and the system's reason for the last failure.
std::string write_failure();

// Resets the screen, writes the 32 bytes at matrix_position and closes the file; aborts
// with write_failure() when that fails. Writes nothing, aborting with "KOB file changed
// since the search, nothing written", unless block_unchanged().
void save_and_exit();

// Closes the file without writing.
void quit_without_saving();

// Finds target_name (locate_target) and opens it into target_file, for reading and writing
// or for reading only; false with *problem set to the fatal message and its reason.
bool open_target(bool writable, std::string* problem);

// The main sequence; never returns.
[[noreturn]] void installer_main(int argc, char** argv);
