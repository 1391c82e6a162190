// The environment lookup.
#include "color_installer/platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(EnvValueTest, MatchesWholeNamesWithCaseAndCutsToTheSize) {
  ::setenv("KOBTEST_VALUE", "abcdef", 1);
  ::setenv("KOBTEST_VALUEX", "other", 1);
  std::string value = "junk";
  EXPECT_EQ(env_value("KOBTEST_VALUE", &value, 256), 6);
  EXPECT_EQ(value, "abcdef");
  EXPECT_EQ(env_value("KOBTEST_VALUE", &value, 4), 6);
  EXPECT_EQ(value, "abc");
  EXPECT_EQ(env_value("kobtest_value", &value, 256), -1);
  EXPECT_EQ(value, "");
  EXPECT_EQ(env_value("KOBTEST_VAL", &value, 256), -1);
  ::unsetenv("KOBTEST_VALUE");
  ::unsetenv("KOBTEST_VALUEX");
}

}  // namespace
