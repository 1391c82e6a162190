// The archiver's --help and --version texts and the hint for an unknown option.
#pragma once

// The usage: every command, the naming limits and the exit statuses, on stdout.
void print_usage();

// The version line on stdout.
void print_version();

// The status after printing either: 0, or 1 with a line on stderr when standard
// output could not take the text (a full disk, a closed pipe).
int usage_status();

// One line on stderr naming the unknown option (control characters as '?') and
// pointing at --help.
void print_unknown_option(const char* option);

// One line on stderr: an option of batch runs given behind the command.
void print_misplaced_option(const char* option);

// One line on stderr: the option lacks its value (value null) or its value
// is not one it takes.
void print_bad_option_value(const char* option, const char* value);
