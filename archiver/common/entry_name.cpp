// Stored entry names: plain paths, the leading parts that are not stored, the
// code page spelling.
#include "archiver/common/entry_name.h"

#include "archiver/common/codepage.h"
#include "archiver/common/run_state.h"

namespace {

// Turns a name or pattern as typed into the form that entries are stored under. plain_given_path
// splits it into a lead and components; host_path_of joins both again for the host, while
// entry_name_of drops the lead, spells the components in the selected code page and upper-cases
// them. plain_pattern takes a pattern through the same steps, so that it compares with stored
// names.
bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

PlainPath plain_given_path(const std::string& given) {
  PlainPath p;
  size_t i = 0;
  // The drive stays in the host path: on the host "C:X" is a name like any other.
  if (given.size() >= 2 && is_letter(given[0]) && given[1] == ':') {
    p.leading_removed = true;
    p.lead = given.substr(0, 2);
    i = 2;
  }
  if (i < given.size() && is_separator(given[i])) {
    p.leading_removed = true;
    p.lead += "/";
  }
  // i equals the size for an empty name or after a closing separator; the part is then empty, and
  // end + 1 ends the loop.
  while (i <= given.size()) {
    size_t end = i;
    while (end < given.size() && !is_separator(given[end])) ++end;
    const std::string part = given.substr(i, end - i);
    if (part.empty() || part == ".") {
      // nothing to store
    } else if (part == "..") {
      if (!p.parts.empty()) {
        p.parts.pop_back();
      } else {
        // Above the start: read there, not stored.
        p.leading_removed = true;
        // Above a root there is the root itself.
        const bool at_root = !p.lead.empty() && p.lead.back() == '/' && !p.lead.ends_with("../");
        // "../../x" collects "../../", while "/../etc" keeps "/" alone.
        if (!at_root) p.lead += "../";
      }
    } else {
      p.parts.push_back(part);
    }
    i = end + 1;
  }
  return p;
}

std::string host_path_of(const PlainPath& p) {
  std::string path = p.lead;
  for (size_t k = 0; k < p.parts.size(); ++k) {
    if (k > 0) path += '/';
    path += p.parts[k];
  }
  return path.empty() ? "." : path;
}

EntryName entry_name_of(const std::vector<std::string>& parts, bool last_only) {
  EntryName e;
  if (parts.empty()) {
    e.status = EntryStatus::nothing_left;
    return e;
  }
  // With last_only the components before the last are not even checked, so they cannot cause a
  // refusal.
  for (size_t k = last_only ? parts.size() - 1 : 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    if (part.find_first_of("\\:") != std::string::npos) {
      e.status = EntryStatus::bad_byte;
      e.detail = part;
      return e;
    }
    std::string dos;
    // On a refusal e.entry may already hold earlier components; the status has to be looked at
    // first.
    const HostSpelling s = utf8_to_dos(part, &dos, &e.detail);
    if (s != HostSpelling::ok) {
      e.status = s == HostSpelling::not_utf8 ? EntryStatus::not_utf8 : EntryStatus::not_in_page;
      return e;
    }
    // Must follow the conversion: upper-casing first would turn "e" and U+0301 into the pair for
    // another letter, É.
    upcase(dos.data());
    if (!e.entry.empty()) e.entry += '\\';
    e.entry += dos;
  }
  return e;
}

bool plain_pattern(const std::string& given, std::string* pattern, std::string* why) {
  const PlainPath p = plain_given_path(given);
  std::string joined;
  for (const std::string& part : p.parts) {
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  std::string dos, offender;
  const HostSpelling s = utf8_to_dos(joined, &dos, &offender);
  if (s != HostSpelling::ok) {
    if (why != nullptr) *why = spelling_refusal(s, offender);
    return false;
  }
  upcase(dos.data());
  *pattern = dos;
  return true;
}
