// KOBCOLOR finding its file: any case of the name in each folder, the file it is about to
// change named when it is not the name as given, and the system's reason on each failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <thread>

#include "tests/cli_runner.h"
#include "tests/kobcolor_fixture.h"

using namespace kobcolor_test;

namespace {

const std::string KOBCOLOR = KOBCOLOR_PATH;
const std::string ELEMENT_1_SET = "1\nS\n1\n15\n4\nX\n";  // element 1 (offset 4) := 4Fh

// Runs the program with PATH set to the value (the test's own PATH is left alone).
cli::RunResult run_with_path(const std::string& path, const std::string& cwd,
                             const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> all = {"PATH=" + path, KOBCOLOR};
  all.insert(all.end(), args.begin(), args.end());
  return cli::run("/usr/bin/env", all, input, cwd);
}

TEST(KobcolorFiles, TheNameIsFoundInAnyCaseAndTheFileUsedIsNamed) {
  struct Case {
    const char* where;  // the file's place, from the scratch folder
    std::vector<std::string> args;
    const char* shown;  // the "Using" line's name, from the scratch folder; "" for none
  };
  const Case cases[] = {
      {"work/KOB.EXE", {}, ""},
      {"work/kob.exe", {}, "kob.exe"},
      {"work/Kob.Exe", {"kob.EXE"}, "Kob.Exe"},
      {"bin/KOB.EXE", {}, "@bin/KOB.EXE"},
      {"bin/kob.exe", {"KOB.EXE"}, "@bin/kob.exe"},
      // Each part of a name with folders, along PATH too.
      {"work/Sub/kob.exe", {"SUB/KOB.EXE"}, "Sub/kob.exe"},
      {"bin/Sub/KOB.EXE", {"sub/kob.exe"}, "@bin/Sub/KOB.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    cli::ScratchDir dir;
    ::mkdir(dir.file("work").c_str(), 0755);
    ::mkdir(dir.file("bin").c_str(), 0755);
    ::mkdir(dir.file("empty").c_str(), 0755);
    ::mkdir(dir.file("work/Sub").c_str(), 0755);
    ::mkdir(dir.file("bin/Sub").c_str(), 0755);
    dir.write(c.where, executable());
    cli::RunResult r = run_with_path(dir.file("empty") + ":" + dir.file("bin"), dir.file("work"), c.args,
                                     ELEMENT_1_SET);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string shown = c.shown;
    if (!shown.empty() && shown[0] == '@') shown = dir.path() + "/" + shown.substr(1);
    const std::string searching = "\n\nSearching for KOB's color matrix...";
    if (shown.empty()) {
      EXPECT_EQ(r.out.find("Using"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("\n\nUsing " + shown + searching), std::string::npos) << r.out;
    }
    EXPECT_EQ(byte_diff(dir.read(c.where), with_word(executable(), 4, 0x4F)), "same");
  }
}

// Each failure to open keeps the design's words and adds the system's reason, on standard
// error; the file is left as it was.
TEST(KobcolorFiles, AFileThatCannotBeOpenedSaysWhy) {
  cli::ScratchDir dir;
  ::mkdir(dir.file("KOB.EXE").c_str(), 0755);
  cli::RunResult r = cli::run(KOBCOLOR, {}, "1\nX\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nKOBCOLOR [KOB.EXE]: Cannot find or open file KOB.EXE: Not a regular file -- Aborting. . .\n");

  // A program that is running cannot be written: its executable as the target.
  cli::ScratchDir busy;
  ASSERT_EQ(std::system(("cp /bin/sleep " + busy.file("RUNNING.EXE")).c_str()), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(busy.file("RUNNING.EXE").c_str(), "RUNNING.EXE", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // until it runs
  r = cli::run(KOBCOLOR, {"RUNNING.EXE"}, "1\nX\n", busy.path());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nKOBCOLOR [RUNNING.EXE]: Cannot find or open file RUNNING.EXE: Text file busy"
                   " -- Aborting. . .\n");
}

// A file past 2 GiB without a block below it (sparse, in memory where the machine has
// /dev/shm) says why nothing was found.
TEST(KobcolorFiles, AFileTooLargeToSearchSaysSo) {
  std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  std::string path = folder + "/kobcolor_large_cli_" + std::to_string(::getpid());
  {
    std::ofstream(path, std::ios::binary).put('x');
  }
  ASSERT_EQ(::truncate(path.c_str(), (int64_t{1} << 31) + 100), 0);
  cli::RunResult r = cli::run(KOBCOLOR, {path}, "1\nX\n", folder);
  ::unlink(path.c_str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nKOBCOLOR [" + path + "]: Cannot find KOB color matrix: file too large to search past 2 GiB"
                   " -- Aborting. . .\n");
  EXPECT_TRUE(r.out.ends_with("\n 2147483648 bytes read so far ... ")) << r.out.substr(r.out.size() - 200);
}

}  // namespace
