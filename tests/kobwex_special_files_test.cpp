// FIFOs where the archiver expects regular files: as the archive, as the
// backup, as the file to add, named like an entry. Each run ends at once with
// a clear message (a 20 s guard that only a hang would reach) and leaves the
// FIFO as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int HUNG = 124;  // timeout(1)'s status

cli::RunResult run_guarded(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                           const std::string& input) {
  std::vector<std::string> all = {"20", KOBWEX_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return cli::run("/usr/bin/timeout", all, input, dir.path());
}

struct FifoCase {
  const char* what;
  const char* fifo;          // made as a FIFO in the scratch folder
  bool with_archive;         // WORK.WEX a real archive besides
  std::vector<std::string> args;
  const char* input;
  int status;
  const char* out_has;       // in stdout, or "" for none
  const char* err_has;       // in stderr, or "" for none
};

TEST(KobwexSpecialFiles, FifosAreRefusedAtOnce) {
  const FifoCase cases[] = {
      {"archive for L", "WORK.WEX", false, {"L", "WORK"}, "q\n", 1, "",
       "ABORT: WORK.WEX : Not a regular file"},
      {"archive for T", "WORK.WEX", false, {"T", "WORK"}, "q\n", 1, "",
       "ABORT: WORK.WEX : Not a regular file"},
      {"archive for Z", "WORK.WEX", false, {"Z", "WORK", "A.TXT"}, "", 1, "",
       "ABORT: WORK.WEX : Not a regular file"},
      {"backup during Z", "WORK.BAK", true, {"Z", "WORK", "A.TXT"}, "", 1, "",
       "ABORT: WORK.BAK : Not a regular file"},
      {"file to add", "PIPE.TXT", true, {"Z", "WORK", "PIPE.TXT"}, "", -1,
       "Not a regular file: PIPE.TXT\n", ""},
  };
  for (const FifoCase& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    dir.write("A.TXT", "to add");
    const std::string archive = wexfix::stored("OLD.TXT", "old") + wexfix::end_mark();
    if (c.with_archive) dir.write("WORK.WEX", archive);
    ASSERT_EQ(::mkfifo(dir.file(c.fifo).c_str(), 0600), 0);
    cli::RunResult r = run_guarded(dir, c.args, c.input);
    ASSERT_NE(r.status, HUNG) << "the run waited on the FIFO";
    if (c.status >= 0) {
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(dir.file(c.fifo)));
    if (c.with_archive) {
      EXPECT_NE(dir.read("WORK.WEX").find("OLD.TXT"), std::string::npos) << "the entry kept";
    }
  }
}

}  // namespace
