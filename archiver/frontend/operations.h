// The operations the command loop calls, one file each.
#pragma once

#include "archiver/format/header.h"
#include "archiver/platform/file.h"

void list_archive();                        // listing.cpp
void list_entry(const ArchiveHeader& h);

void test_archive();                        // archive_check.cpp

bool name_matches(char* name, char* pattern);  // extract.cpp; upper-cases both
void extract_files(bool one, char* pattern);
void extract_entry(ArchiveHeader* h);
void delete_files(char* pattern);

void update_archive(char* name);            // update.cpp
void add_file(char* name);
