// The entry name a file is stored under. A name is made plain first: "." and
// empty components go, and a ".." after a component takes that component
// back, by the text alone. What then still leads the name (a drive, a root,
// ".." climbing above the start) is not stored, as tar does, since no
// extraction may follow it. The components that are left are spelt in the
// DOS code page and upper-cased (a to z), and joined by "\".
#pragma once

#include <string>
#include <vector>

struct PlainPath {
  std::string lead;                 // on the host: "/" for a root, "../" for each leading ".."
  std::vector<std::string> parts;   // the components that are stored
  bool leading_removed = false;     // a drive, a root or a leading ".." was there
};

// A name given on the command line or at the prompt: "/" and "\" both
// separate, a letter and ':' at the start is a drive.
PlainPath plain_given_path(const std::string& given);

// The host path that a plain path names ("." when it names the current folder).
std::string host_path_of(const PlainPath& p);

enum class EntryStatus {
  ok,
  nothing_left,  // no component is left to store
  bad_byte,      // a component holds "\" or ":", which a DOS name cannot hold there
  not_utf8,      // a component is no UTF-8 text
  not_in_page,   // a component holds a character the code page lacks
};

struct EntryName {
  EntryStatus status = EntryStatus::ok;
  std::string entry;   // the DOS name, upper-cased, components joined by "\"
  std::string detail;  // the component or the character refused
};

// The entry name of host components (as the user typed them or the walk
// found them); with last_only, the last component alone (-j).
EntryName entry_name_of(const std::vector<std::string>& parts, bool last_only);

// A pattern given for A, X or D as it is matched: made plain the same way,
// the leading parts kept out, its characters in the code page. False when it
// holds characters the code page lacks (the pattern then matches nothing),
// with the reason in *why.
bool plain_pattern(const std::string& given, std::string* pattern, std::string* why = nullptr);
