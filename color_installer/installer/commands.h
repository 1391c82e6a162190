// The theme commands, for scripts and for sharing colours without the full screen:
// --show prints the colour matrix as a theme, --load and --set change it and write it
// with every check of X. Fatal stops go through abort_with (on standard error).
#pragma once

#include <string>
#include <vector>

// Prints the theme of the file (found as the installer finds it, opened for reading only)
// on standard output; the exit status.
int show_theme(const std::string& file);

// Applies the theme file (none when empty; "-" for standard input), then each --set
// assignment (a theme line each), to the file's matrix and writes it. A bad line is
// reported with its line number (or the assignment) on standard error and nothing is
// written: status 1. The exit status.
int change_theme(const std::string& theme, const std::vector<std::string>& sets, const std::string& file);
