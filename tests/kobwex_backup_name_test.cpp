// The backup's name already taken by something that is not a backup the run
// could ask about and delete: the update stops before it packs anything.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

TEST(BackupName, TakenByWhatCannotBeABackupStopsBeforeAnyWork) {
  const std::string archive = wexfix::stored("NOTES.TXT", "the notes") + wexfix::end_mark();
  const struct {
    const char* what;
    void (*make)(const cli::ScratchDir&);
  } cases[] = {
      {"a folder", [](const cli::ScratchDir& d) { ASSERT_EQ(::mkdir(d.file("WORK.BAK").c_str(), 0755), 0); }},
      {"a dangling link",
       [](const cli::ScratchDir& d) { ASSERT_EQ(::symlink("GONE", d.file("WORK.BAK").c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", archive);
    dir.write("NEW.TXT", "the new file");
    c.make(dir);
    cli::RunResult r = cli::run(KOBWEX_PATH, {"-b", "U", "WORK", "NEW.TXT"}, "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nABORT: Cannot rename to  WORK.BAK: File exists\n");
    EXPECT_EQ(dir.read("WORK.WEX"), archive);
  }
}

}  // namespace
