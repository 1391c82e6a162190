// The bash completion of the archiver: sourced into bash, asked for the words
// of a command line, it offers options, command letters, archives by their
// extension and the entry names of the archive for A, X and D.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

// The completions bash offers for the words, the last being completed.
std::string complete(const cli::ScratchDir& dir, const std::vector<std::string>& words) {
  std::string line = "source '" SOURCE_DIR "/scripts/completion/kobwex'; COMP_WORDS=('" KOBWEX_PATH "'";
  for (const std::string& w : words) line += " '" + w + "'";
  line += "); COMP_CWORD=" + std::to_string(words.size()) +
          "; _kobwex; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  return cli::run("/bin/bash", {"--norc", "-c", line}, "", dir.path()).out;
}

TEST(KobwexCompletion, OptionsCommandsArchivesAndEntries) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", wexfix::stored("NOTES.TXT", "n") + wexfix::stored("NEWS.TXT", "w") +
                            wexfix::stored("DEMO.C", "d") + wexfix::end_mark());
  dir.write("other.wex", wexfix::stored("\xA4\xA0.TXT", "yes") + wexfix::end_mark());
  dir.write("notes.txt", "n");
  const struct {
    std::vector<std::string> words;
    std::string offered;
  } cases[] = {
      {{"--js"}, "--json\n"},
      {{"-"}, "--\n--codepage\n--help\n--json\n--version\n-b\n-d\n-j\n-n\n-o\n-p\n"},
      {{""}, "a\nd\nl\nn\nq\nt\nu\nx\nz\n"},
      {{"-o", "--codepage", "8"}, "850\n866\n"},
      {{"-b", "l", ""}, "WORK.WEX\nother.wex\n"},
      {{"x", "work.wex", "N"}, "NEWS.TXT\nNOTES.TXT\n"},
      {{"-p", "x", "WORK.WEX", "no"}, "notes.txt\n"},
      {{"d", "WORK.WEX", "DEMO.C", ""}, "DEMO.C\nNEWS.TXT\nNOTES.TXT\n"},
      {{"u", "WORK.WEX", "not"}, "notes.txt\n"},
      // The names as the command will read them: in code page 866 here.
      {{"--codepage", "866", "x", "other.wex", ""}, "\xD0\xB4\xD0\xB0.TXT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(complete(dir, c.words), c.offered);
  }
}

}  // namespace
