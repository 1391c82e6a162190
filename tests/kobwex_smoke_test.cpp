// The built archiver starts and ends on end of input.
#include <gtest/gtest.h>

#include "tests/cli_runner.h"

TEST(KobwexSmoke, RunsInAScratchDirectory) {
  cli::ScratchDir dir;
  cli::RunResult r = cli::run(KOBWEX_PATH, {"Q", "WORK"}, "", dir.path());
  EXPECT_EQ(r.status, 0);
}
