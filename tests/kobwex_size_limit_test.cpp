// A file-size limit from the shell (ulimit -f, SIGXFSZ left at its default)
// on a new archive written to standard output: the limit is met as a full
// disk, with the message and status 1, not a death by the signal midway.
#include <string>

#include <gtest/gtest.h>

#include "tests/cli_runner.h"

namespace {

TEST(FileSizeLimit, OnANewArchiveToStandardOutputActsAsAFullDisk) {
  cli::ScratchDir dir;
  dir.write("NOTES.DAT", cli::random_bytes(300000, 3));
  const std::string script =
      "trap - XFSZ; ulimit -f 100; exec \"$0\" --threads \"$1\" -b Z - NOTES.DAT > DEMO.WEX";
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    cli::RunResult r = cli::run("/bin/sh", {"-c", script, KOBWEX_PATH, threads},
                                "", dir.path());
    EXPECT_EQ(r.status, 1) << "128 + " << r.status - 128 << " is a death by signal";
    EXPECT_NE(r.err.find("Write fail (disk full?)"), std::string::npos) << r.err;
  }
}

}  // namespace
