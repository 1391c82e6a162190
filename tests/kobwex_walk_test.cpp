// A folder being added whose files or folders are replaced by symbolic links
// while an earlier file is packed: nothing outside the folder is read.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/background_run.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderWalk, ALinkSwappedInDuringTheAddIsNotFollowed) {
  const std::string secret = "the secret of another user";
  const struct {
    const char* what;
    const char* file;   // below the folder added
    const char* entry;  // as refused
    std::function<void(const cli::ScratchDir&)> swap;
  } cases[] = {
      {"a file replaced by a link", "d/z.txt", "D\\Z.TXT",
       [](const cli::ScratchDir& d) {
         fs::remove(d.file("d/z.txt"));
         fs::create_symlink(d.file("outside/z.txt"), d.file("d/z.txt"));
       }},
      {"a folder replaced by a link", "d/s/z.txt", "D\\S\\Z.TXT",
       [](const cli::ScratchDir& d) {
         fs::rename(d.file("d/s"), d.file("moved"));
         fs::create_symlink(d.file("outside"), d.file("d/s"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    fs::create_directories(dir.file("d/s"));
    fs::create_directory(dir.file("outside"));
    dir.write("d/a.dat", cli::random_bytes(30000000, 2));  // holds the run while it is packed
    dir.write(c.file, "plain");
    dir.write("outside/z.txt", secret);
    cli::SameProcessor together;  // stopped before it reads on
    cli::Background run(dir, {"Z", "WORK", "D"}, -1, true);
    ASSERT_TRUE(run.wait_for("Adding new file: D\\A.DAT   analyzing, ")) << run.seen;
    ::kill(run.pid, SIGSTOP);
    c.swap(dir);
    ::kill(run.pid, SIGCONT);
    EXPECT_EQ(run.finish(), 1) << run.seen;
    EXPECT_NE(run.seen.find(std::string("Cannot read file: ") + c.entry + "\n"), std::string::npos)
        << run.seen;
    EXPECT_EQ(dir.read("WORK.WEX").find(secret), std::string::npos);
    cli::RunResult t = cli::run(KOBWEX_PATH, {"T", "WORK"}, "q\n", dir.path());
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("D\\A.DAT"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("Z.TXT"), std::string::npos) << t.out;
  }
}

}  // namespace
