// -p writes the restored bytes to standard output in order and never cuts
// back what it wrote: the file standard output goes to may hold what came
// before (a shell's >>, a descriptor opened without truncation), which an
// entry failing its checksum must not take with it.
#include <string>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

TEST(OutputStream, AFailingEntryLeavesWhatTheFileHeldBefore) {
  const std::string content = "twelve bytes";
  wexfix::Entry e;
  e.name = "NOTES.TXT";
  e.data = content;
  e.crc = static_cast<uint16_t>(wexfix::crc16(content) ^ 1);  // fails its checksum
  e.file_length = 2;                                           // and says it is shorter
  const std::string earlier = "earlier lines of the log\n";
  const struct {
    const char* how;
    const char* redirect;
    std::string expected;
  } cases[] = {
      {"appended to", ">>", earlier + content + "last\n"},
      {"opened without truncation", "1<>", content + "last\n" + earlier.substr(content.size() + 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    cli::ScratchDir dir;
    dir.write("WORK.WEX", wexfix::entry(e) + wexfix::stored("LAST.TXT", "last\n") + wexfix::end_mark());
    dir.write("OUT.TXT", earlier);
    cli::RunResult r = cli::run("/bin/sh", {"-c", std::string("exec \"$0\" -p A WORK ") + c.redirect + " OUT.TXT",
                                            KOBWEX_PATH},
                                "", dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "WARNING: File NOTES.TXT fails CRC check\n");
    EXPECT_EQ(dir.read("OUT.TXT"), c.expected);
  }
}

}  // namespace
