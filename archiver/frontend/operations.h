// The operations the command loop calls, one file each.
#pragma once

#include <string>
#include <vector>

#include "archiver/format/header.h"
#include "archiver/platform/file.h"

void list_archive();                        // listing.cpp
void list_entry(const ArchiveHeader& h);

void test_archive();                        // archive_check.cpp

void extract_files(bool one, char* pattern);
// Every entry matching any of several patterns; "File not found" for each
// pattern that matched none.
void extract_matching(const std::vector<std::string>& patterns);
// The first entry matching each of the patterns; "File not found" for each
// pattern that matched none.
void extract_first_matches(const std::vector<std::string>& patterns);
void extract_entry(ArchiveHeader* h);

// delete.cpp: every entry matching any of the patterns, in one rewrite.
void delete_files(const std::vector<std::string>& patterns);
void delete_files(char* pattern);

// update.cpp: the named files, and the regular files inside named folders, in
// one rewrite; a file that cannot be added is reported and the others added.
void update_archive(const std::vector<std::string>& names);
void update_archive(char* name);
