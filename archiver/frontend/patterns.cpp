// Entry names matched against the patterns of X and D.
#include "archiver/frontend/patterns.h"

#include <cstdio>

#include "archiver/common/run_state.h"
#include "archiver/common/shown_name.h"
#include "archiver/frontend/operations.h"

PatternSet::PatternSet(const std::vector<std::string>& patterns) : found_(patterns.size(), false) {
  for (const std::string& p : patterns) patterns_.emplace_back(p.c_str(), p.c_str() + p.size() + 1);
}

bool PatternSet::matches(char* name) {
  bool any = false;
  for (size_t i = 0; i < patterns_.size(); ++i) {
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
