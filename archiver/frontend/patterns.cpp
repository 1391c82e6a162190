// Entry names matched against the patterns of X and D.
#include "archiver/frontend/patterns.h"

#include <cstdio>

#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"

namespace {

// Steps s on to its next '.' or its end.
char* to_dot_or_end(char* s) {
  while (*s != '\0' && *s != '.') ++s;
  return s;
}

}  // namespace

// Both strings are walked in step with no backtracking, and the loop ends in a match only when
// both are used up. With F*X.TXT against FOO.TXT, the * moves both sides to their dots, so the X
// is never compared.
bool name_matches(char* name, char* pattern) {
  upcase(name);
  upcase(pattern);
  char* n = name;
  char* p = pattern;
  while (*n != '\0' || *p != '\0') {
    if (*p == '?' && *n == '\0') return false;  // '?' stands for one character, never the end
    if (*n == *p || *p == '?') {
      ++n;
      ++p;
    } else if (*p != '*') {
      return false;
    } else {
      n = to_dot_or_end(n);
      p = to_dot_or_end(p);
    }
  }
  return true;
}

PatternSet::PatternSet(const std::vector<std::string>& patterns) : found_(patterns.size(), false) {
  // The extra 1 copies the closing 0, which the matching needs to find the pattern's end.
  for (const std::string& p : patterns) patterns_.emplace_back(p.c_str(), p.c_str() + p.size() + 1);
}

bool PatternSet::matches(char* name) {
  bool any = false;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    // No early exit: a later pattern matching the same name must be noted too, or it would be
    // reported as not found.
    if (name_matches(name, patterns_[i].data())) any = found_[i] = true;
  }
  return any;
}

bool PatternSet::matches_first(char* name) {
  bool fresh = false;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (!name_matches(name, patterns_[i].data())) continue;
    if (!found_[i]) fresh = true;
    found_[i] = true;
  }
  return fresh;
}

void PatternSet::report_unmatched() const {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (found_[i]) continue;
    std::printf("File not found: %s\n", shown_entry(patterns_[i].data()).text);
    note_failure();
  }
}
