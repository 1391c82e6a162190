// The rules by which answers are read and names completed.
#include "archiver/frontend/command_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archiver/common/run_state.h"

namespace {

// Runs the string rules for answers and names on fixed inputs, with no console and no archive.
// Tables pair an input with its expected result, and SCOPED_TRACE names the row that fails. The
// limit tests take the longest text that fits and one character more, with the buffers filled
// beforehand to show what a refusal leaves in them.
TEST(DeriveNames, CompletesArchiveAndBackupNames) {
  const struct {
    const char* given;
    const char* archive;
    const char* backup;
  } cases[] = {
      {"WORK", "WORK.WEX", "WORK.BAK"},
      {"work", "work.WEX", "work.BAK"},
      {"WORK.DAT", "WORK.DAT", "WORK.BAK"},
      {"A.B.C", "A.B.C", "A.BAK"},
      {"..\\X", "..\\X.WEX", "..\\X.BAK"},  // only the last component's '.' counts
      {"V1.2/NOTES", "V1.2/NOTES.WEX", "V1.2/NOTES.BAK"},
      {"..\\..\\TEST.WEX", "..\\..\\TEST.WEX", "..\\..\\TEST.BAK"},
      {"A.B\\C.D.E", "A.B\\C.D.E", "A.B\\C.BAK"},
      {"SUB\\WORK", "SUB\\WORK.WEX", "SUB\\WORK.BAK"},
      {"", ".WEX", ".BAK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    char archive[ARCHIVE_NAME_SIZE], backup[ARCHIVE_NAME_SIZE];
    ASSERT_TRUE(derive_names(c.given, archive, backup));
    EXPECT_STREQ(archive, c.archive);
    EXPECT_STREQ(backup, c.backup);
  }
}

TEST(DeriveNames, RefusesNamesThatWouldNotFit) {
  char archive[ARCHIVE_NAME_SIZE] = "OLD.WEX", backup[ARCHIVE_NAME_SIZE] = "OLD.BAK";
  const std::string fits_with_extension(95, 'A');
  // 95 letters and ".WEX" make 99 characters, the longest result that leaves room for the closing
  // zero.
  EXPECT_TRUE(derive_names(fits_with_extension.c_str(), archive, backup));
  EXPECT_EQ(std::string(archive), fits_with_extension + ".WEX");

  // The accepted call above overwrote both buffers, so known values go back in before the refusals
  // are checked.
  std::strcpy(archive, "OLD.WEX");
  std::strcpy(backup, "OLD.BAK");
  // Each name breaks a different limit. 96 letters without a '.' would grow to 96 + 4 = 100 for
  // the archive; the other needs no ".WEX", but its stem of 97 letters and ".BAK" make 101.
  const std::string no_room_for_extension(96, 'A');
  const std::string backup_too_long = std::string(97, 'A') + ".";  // 98 + ".BAK"
  for (const std::string& given : {no_room_for_extension, backup_too_long}) {
    EXPECT_FALSE(derive_names(given.c_str(), archive, backup));
    EXPECT_STREQ(archive, "OLD.WEX");
    EXPECT_STREQ(backup, "OLD.BAK");
  }
}

TEST(AnswerLines, CommandIsTheFirstCharacterAsTyped) {
  EXPECT_EQ(command_of_line("list"), 'l');
  // A leading blank is not skipped here, unlike in first_word: it is itself the command.
  EXPECT_EQ(command_of_line(" l"), ' ');
  EXPECT_EQ(command_of_line(""), '\0');
}

TEST(AnswerLines, NameIsTheFirstWord) {
  const struct {
    const char* line;
    const char* word;
  } cases[] = {
      {"WORK", "WORK"},
      {"  \tWORK.WEX  more words", "WORK.WEX"},
      {"a\tb", "a"},
      {"", ""},
      {"   ", ""},
      {"sub\\f.txt", "sub\\f.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    char word[FILE_NAME_SIZE];
    // A blank line succeeds with an empty word; false is kept for a word that does not fit.
    ASSERT_TRUE(first_word(c.line, word, sizeof word));
    EXPECT_STREQ(word, c.word);
  }
}

TEST(AnswerLines, WordLongerThanItsBufferIsRefused) {
  char word[FILE_NAME_SIZE] = "untouched";
  EXPECT_TRUE(first_word(" 1234567890123456789 x", word, sizeof word));  // 19 fit
  EXPECT_STREQ(word, "1234567890123456789");
  EXPECT_FALSE(first_word("12345678901234567890", word, sizeof word));  // 20 do not
  // The 19 digits of the call before are gone: a refusal empties the word, where derive_names
  // leaves its buffers alone.
  EXPECT_STREQ(word, "");
}

TEST(OutputDirectory, CompletesTheAnswer) {
  const struct {
    const char* answer;
    const char* dir;
  } cases[] = {
      {"D", "D\\"}, {"O", "O\\"}, {"D:", "D:\\"}, {"\\SUB", "\\SUB\\"}, {"\\SUB\\", "\\SUB\\"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Filled beforehand so that the empty answer shows the closing zero being written.
    char dir[OUTPUT_DIRECTORY_SIZE] = "junk";
    ASSERT_TRUE(complete_output_directory(c.answer, dir));
    EXPECT_STREQ(dir, c.dir);
  }
}

TEST(OutputDirectory, SeparatorCountsTowardsTheLimit) {
  char dir[OUTPUT_DIRECTORY_SIZE] = "OLD";
  EXPECT_TRUE(complete_output_directory(std::string(62, 'D').c_str(), dir));
  EXPECT_EQ(std::string(dir), std::string(62, 'D') + "\\");
  std::strcpy(dir, "OLD");
  EXPECT_FALSE(complete_output_directory(std::string(63, 'D').c_str(), dir));
  // The same 63 characters as the first case, but the separator is already there and none is
  // added.
  EXPECT_TRUE(complete_output_directory((std::string(62, 'D') + "\\").c_str(), dir));
  EXPECT_STREQ(dir, (std::string(62, 'D') + "\\").c_str());
}

TEST(Upcase, OnlyLettersAToZ) {
  // '`' and '{' stand just outside a to z, and \xe4 lies beyond ASCII.
  char s[] = "abz{`AZ\xe4.1";
  upcase(s);
  EXPECT_STREQ(s, "ABZ{`AZ\xe4.1");
}

}  // namespace
