// Stored entry names: what is cut off the front of a name, and what is kept.
#include "archiver/common/entry_name.h"

#include <gtest/gtest.h>

namespace {

TEST(StoredEntryName, LeadingRootDriveAndDotDotPartsAreCut) {
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"H.TXT", "H.TXT"},
      {"SUB\\H.TXT", "SUB\\H.TXT"},
      {"..\\H.TXT", "H.TXT"},
      {"../H.TXT", "H.TXT"},
      {"..\\..\\A\\B.C", "A\\B.C"},
      {"\\ETC\\HOSTS", "ETC\\HOSTS"},
      {"/ETC/HOSTS", "ETC/HOSTS"},
      {"\\\\SERVER\\X", "SERVER\\X"},
      {"C:FOO", "FOO"},
      {"C:\\FOO", "FOO"},
      {"A\\..\\B", "B"},         // everything up to the last ".." goes
      {"\\..\\X\\..\\Y", "Y"},
      {"..A\\B..\\C", "..A\\B..\\C"},  // only whole ".." components count
      {".\\X", ".\\X"},
      {"..", ""},
      {"..\\", ""},
      {"\\", ""},
      {"C:", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(stored_entry_name(c.given), c.stored) << c.given;
}

TEST(StoredEntryName, AnUnchangedNameIsTheGivenString) {
  const char name[] = "SUB\\A.TXT";
  EXPECT_EQ(stored_entry_name(name), name);
}

}  // namespace
