// The environment lookup.
#include "color_installer/platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets two variables of its own, one name being the other plus a letter, looks them up with
// env_value and removes them again. A second test runs locale_name_utf8 over a table of names.
TEST(EnvValueTest, MatchesWholeNamesWithCaseAndCutsToTheSize) {
  ::setenv("KOBTEST_VALUE", "abcdef", 1);
  ::setenv("KOBTEST_VALUEX", "other", 1);
  std::string value = "junk";
  EXPECT_EQ(env_value("KOBTEST_VALUE", &value, 256), 6);
  EXPECT_EQ(value, "abcdef");
  // The result is 6 although only three characters fit, which is how a caller can notice the cut.
  EXPECT_EQ(env_value("KOBTEST_VALUE", &value, 4), 6);
  EXPECT_EQ(value, "abc");
  EXPECT_EQ(env_value("kobtest_value", &value, 256), -1);
  EXPECT_EQ(value, "");
  EXPECT_EQ(env_value("KOBTEST_VAL", &value, 256), -1);
  ::unsetenv("KOBTEST_VALUE");
  ::unsetenv("KOBTEST_VALUEX");
}

TEST(LocaleNameTest, TellsAUtf8CharacterSetByTheName) {
  struct Case {
    const char* name;
    bool utf8;
  };
  const Case cases[] = {
      {"en_US.UTF-8", true}, {"C.utf8", true},  {"de_DE.UTF-8@euro", true}, {"UTF-8", true},
      {"", false},           {"C", false},      {"POSIX", false},           {"de_DE.ISO-8859-1", false},
      {"de_DE@euro", false}, {"en_US", false},  {"ja_JP.eucJP", false},     {"xx.UTF-16", false},
  };
  // Streaming the name shows which row failed.
  for (const Case& c : cases) EXPECT_EQ(locale_name_utf8(c.name), c.utf8) << c.name;
}

}  // namespace
