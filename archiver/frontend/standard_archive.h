// The archive named "-": read from standard input (L, T, A, X), or made anew
// for standard output (U, Z). Neither is ever sought back on: a new archive is
// made in a scratch file and copied out whole once complete.
#pragma once

// True when the current archive is "-".
bool archive_is_standard_stream();

// Opens it: standard input for reading; for update a scratch file, with no
// old archive.
void open_standard_archive(bool update);

// Closes it; after an update the complete archive goes to standard output.
void close_standard_archive(bool update);

// The identity of the file standard output writes to (a new archive made
// for it must not take that file in); false when it has none.
struct FileId;
bool standard_archive_id(FileId* id);
