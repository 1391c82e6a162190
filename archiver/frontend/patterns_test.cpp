// Entry names against patterns: the archiver's own wildcard rules.
#include <gtest/gtest.h>

#include <string>

#include "archiver/frontend/patterns.h"

namespace {

struct MatchCase {
  const char* name;
  const char* pattern;
  bool match;
};

const MatchCase MATCH_CASES[] = {
    {"FOO.TXT", "FOO.TXT", true},
    {"FOO.TXT", "*.*", true},
    {"FOO", "*.*", false},       // '*.*' needs a '.'
    {"FOO", "*", true},
    {"FOO.TXT", "*", false},     // '*' stops at the '.'
    {"FOO.TXT", "F*X.TXT", true},  // pattern characters behind '*' are passed over
    {"FOO.TXT", "?OO.TXT", true},
    {"FOO.TXT", "FOO.T", false},
    {"FOO.T", "FOO.TXT", false},
    {"FOO.TXT", "*.TXT", true},
    {"FOO.TXT", "*.C", false},
    {"A.C", "*.C", true},
    {"FOO.TXT", "FOO.*", true},
    {"FOO.", "FOO.*", true},
    {"FOO", "FOO.*", false},
    {"FOO.TXT", "F??.T?T", true},
    {"FOO", "FOO?", false},      // '?' past the end of the name matches nothing
    {"FO", "F??", false},
    {"FOO.TXT", "FOO?TXT", true},  // '?' takes the '.' like any character
    {"", "", true},
    {"", "*", true},
    {"", "?", false},
    {"foo.txt", "FOO.TXT", true},  // both sides are upper-cased
    {"FOO.TXT", "foo.txt", true},
    {"FOO.TXT", "f*.t*", true},
    {"SUB\\A.C", "*.C", true},   // '*' runs up to the first '.', over separators
};

TEST(NameMatches, FollowsTheArchiverWildcardRules) {
  for (const MatchCase& c : MATCH_CASES) {
    std::string name = c.name, pattern = c.pattern;
    EXPECT_EQ(name_matches(name.data(), pattern.data()), c.match)
        << "name " << c.name << ", pattern " << c.pattern;
  }
}

TEST(NameMatches, UpperCasesBothStringsInPlace) {
  char name[] = "foo.txt";
  char pattern[] = "f?o.*";
  EXPECT_TRUE(name_matches(name, pattern));
  EXPECT_STREQ(name, "FOO.TXT");
  EXPECT_STREQ(pattern, "F?O.*");
}

// A '?' at the end of the name must not step over the terminating 0: the bytes
// behind it would match the rest of the pattern.
TEST(NameMatches, QuestionMarkDoesNotReadPastTheName) {
  char name[] = {'A', '\0', 'B', '\0'};
  char pattern[] = "A?B";
  EXPECT_FALSE(name_matches(name, pattern));
}

}  // namespace
