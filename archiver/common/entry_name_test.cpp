// Stored entry names: plain paths, what is cut off their front, and the code
// page spelling of what is kept.
#include "archiver/common/entry_name.h"

#include <gtest/gtest.h>

#include "archiver/common/codepage.h"

namespace {

// Runs tables of names through plain_given_path, host_path_of and entry_name_of, and a few
// patterns through plain_pattern. joined makes one string of the components so that a row can
// state them as text. Expected bytes from 80h on are those of code page 437, except in
// OtherCodePages, which selects 866 and 850 itself and returns to 437.
std::string joined(const PlainPath& p) {
  std::string s;
  for (const std::string& part : p.parts) s += (s.empty() ? "" : "\\") + part;
  return s;
}

TEST(PlainGivenPath, DotsEmptyPartsAndLeadingParts) {
  // In "sub/../../h.txt" the first ".." takes back "sub" and only the second climbs, which leaves
  // one "../" in the host path.
  const struct {
    const char* given;
    const char* parts;
    const char* host;
    bool leading_removed;
  } cases[] = {
      {"h.txt", "h.txt", "h.txt", false},
      {"./rle.txt", "rle.txt", "rle.txt", false},
      {"x//rbash", "x\\rbash", "x/rbash", false},
      {"sub/../b.txt", "b.txt", "b.txt", false},  // an inner ".." is not leading
      {"a/./b/../c", "a\\c", "a/c", false},
      {".", "", ".", false},
      {"SUB\\H.TXT", "SUB\\H.TXT", "SUB/H.TXT", false},
      {"../h.txt", "h.txt", "../h.txt", true},
      {"..\\..\\x\\h.txt", "x\\h.txt", "../../x/h.txt", true},
      {"sub/../../h.txt", "h.txt", "../h.txt", true},
      {"/etc/hosts", "etc\\hosts", "/etc/hosts", true},
      {"/../etc", "etc", "/etc", true},
      {"\\\\SERVER\\X", "SERVER\\X", "/SERVER/X", true},
      {"C:FOO", "FOO", "C:FOO", true},
      {"..A\\B..\\C", "..A\\B..\\C", "..A/B../C", false},  // only whole ".." components count
      {"..", "", "../", true},
      {"/", "", "/", true},
      {"", "", ".", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const PlainPath p = plain_given_path(c.given);
    EXPECT_EQ(joined(p), c.parts);
    // Only the host path shows the lead: "/etc/hosts" and "etc/hosts" have the same components.
    EXPECT_EQ(host_path_of(p), c.host);
    EXPECT_EQ(p.leading_removed, c.leading_removed);
  }
}

TEST(EntryNameOf, CodePageSpellingAndRefusals) {
  // The detail differs by refusal: the whole character for one the page lacks, a single byte for
  // malformed text, the whole component for a bad byte.
  const struct {
    std::vector<std::string> parts;
    bool last_only;
    EntryStatus status;
    const char* entry;
    const char* detail;
  } cases[] = {
      {{"sub", "a.txt"}, false, EntryStatus::ok, "SUB\\A.TXT", ""},
      {{"sub", "a.txt"}, true, EntryStatus::ok, "A.TXT", ""},
      {{"caf\xC3\xA9.txt"}, false, EntryStatus::ok, "CAF\x82.TXT", ""},        // é is 82h
      {{"cafe\xCC\x81.txt"}, false, EntryStatus::ok, "CAF\x82.TXT", ""},       // e and U+0301
      {{"\xE2\x95\x94\xE2\x95\x90.x"}, false, EntryStatus::ok, "\xC9\xCD.X", ""},  // ╔═
      {{"\xE2\x82\xAC.txt"}, false, EntryStatus::not_in_page, "", "\xE2\x82\xAC"},  // €
      {{"a\xE9.txt"}, false, EntryStatus::not_utf8, "", "\xE9"},
      {{"d", "..\\x"}, false, EntryStatus::bad_byte, "", "..\\x"},
      {{"d", "C:y"}, false, EntryStatus::bad_byte, "", "C:y"},
      {{}, false, EntryStatus::nothing_left, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const EntryName e = entry_name_of(c.parts, c.last_only);
    EXPECT_EQ(e.status, c.status);
    // A refused name may be half built: {"d", "C:y"} stops with "D" already in entry.
    if (c.status == EntryStatus::ok) {
      EXPECT_EQ(e.entry, c.entry);
    }
    EXPECT_EQ(e.detail, c.detail);
  }
}

TEST(EntryNameOf, OtherCodePages) {
  ASSERT_TRUE(select_code_page("866"));
  // Upper-casing covers a to z alone, so the Cyrillic letters keep their lower-case bytes.
  EXPECT_EQ(entry_name_of({"\xD0\xB4\xD0\xB0"}, false).entry, "\xA4\xA0");  // да
  EXPECT_EQ(entry_name_of({"caf\xC3\xA9"}, false).status, EntryStatus::not_in_page);
  ASSERT_TRUE(select_code_page("850"));
  EXPECT_EQ(entry_name_of({"\xC3\x98"}, false).entry, "\x9D");  // Ø
  EXPECT_FALSE(select_code_page("1252"));
  // The refused 1252 must leave the page selected before it in place.
  EXPECT_EQ(selected_code_page(), 850);
  ASSERT_TRUE(select_code_page("437"));
}

TEST(PlainPattern, MadePlainAndSpeltInTheCodePage) {
  std::string p;
  ASSERT_TRUE(plain_pattern("./sub//*.txt", &p));
  EXPECT_EQ(p, "SUB\\*.TXT");
  ASSERT_TRUE(plain_pattern("caf\xC3\xA9.*", &p));
  EXPECT_EQ(p, "CAF\x82.*");
  // Passes no place for the reason, which plain_pattern has to accept.
  EXPECT_FALSE(plain_pattern("\xE2\x82\xAC", &p));
}

}  // namespace
