// Entry names matched against the patterns of X and D.
#pragma once

#include <string>
#include <vector>

// True when name matches pattern by the archiver's wildcard rules ('?' one
// character, '*' up to the next '.' or the end); upper-cases both in place.
bool name_matches(char* name, char* pattern);

// Several patterns, and which of them have matched an entry so far.
class PatternSet {
 public:
  explicit PatternSet(const std::vector<std::string>& patterns);
  // True when name matches any of the patterns; each that does is noted.
  bool matches(char* name);
  // True when name matches a pattern that has matched no entry before; each
  // pattern it matches is noted.
  bool matches_first(char* name);
  // "File not found: PATTERN" for each pattern that matched no entry, each a failure.
  void report_unmatched() const;

 private:
  std::vector<std::vector<char>> patterns_;  // 0-terminated, upper-cased as matched
  std::vector<bool> found_;
};
