// A file made under an entry's name while that entry is being extracted is
// never replaced without the overwrite question: the answer n keeps it, y
// replaces it with the whole entry.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

// True while pid has a file of dir open other than the archive: the new file.
bool writing_in(pid_t pid, const std::string& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code lec;
    const std::string target = fs::read_symlink(e.path(), lec).string();
    if (target.starts_with(dir + "/") && !target.ends_with("/WORK.WEX")) return true;
  }
  return false;
}

// `kobwex X WORK BIG.DAT` in dir with answers on standard input and standard
// output into out_path.
pid_t start_extraction(const std::string& dir, const std::string& answers, const std::string& out_path) {
  int in[2];
  if (::pipe(in) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(KOBWEX_PATH, KOBWEX_PATH, "X", "WORK", "BIG.DAT", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  if (::write(in[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) {
    ADD_FAILURE() << "answers not sent";
  }
  ::close(in[1]);
  return pid;
}

std::string read_file(const std::string& path) {
  std::ifstream i(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
}

TEST(ExtractRace, AFileMadeMeanwhileGetsTheQuestion) {
  // 64 MiB of zeros packed in runs: long enough to write that a file can be
  // made under the name meanwhile.
  constexpr size_t RUNS = 64 * 1024 * 1024 / 255;
  std::string packed;
  for (size_t i = 0; i < RUNS; ++i) packed += wexfix::hex("00 90 FF");
  const std::string content(RUNS * 255, '\0');
  cli::ScratchDir dir;
  dir.write("WORK.WEX", wexfix::coded(3, "BIG.DAT", packed, content) + wexfix::end_mark());
  cli::ScratchDir logs;
  const struct {
    const char* answer;
    bool replaced;
  } cases[] = {{"n\n", false}, {"y\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    bool made_meanwhile = false;
    for (int attempt = 0; attempt < 20 && !made_meanwhile; ++attempt) {
      fs::remove(dir.file("BIG.DAT"));
      const pid_t pid = start_extraction(dir.path(), c.answer, logs.file("out"));
      int st = 0;
      while (::waitpid(pid, &st, WNOHANG) == 0) {
        if (!made_meanwhile && writing_in(pid, dir.path())) {
          dir.write("BIG.DAT", "mine");
          made_meanwhile = true;
        }
      }
      if (!made_meanwhile) continue;  // ended before the file was made: again
      const std::string out = read_file(logs.file("out"));
      EXPECT_NE(out.find("WARNING: File BIG.DAT already exists!  Overwrite it (y/n)? "), std::string::npos)
          << out;
      ASSERT_TRUE(WIFEXITED(st));
      if (c.replaced) {
        EXPECT_EQ(WEXITSTATUS(st), 0) << out;
        EXPECT_TRUE(dir.read("BIG.DAT") == content) << fs::file_size(dir.file("BIG.DAT")) << " bytes";
      } else {
        EXPECT_EQ(WEXITSTATUS(st), 1) << out;
        EXPECT_NE(out.find("BIG.DAT not extracted.\n"), std::string::npos) << out;
        EXPECT_EQ(dir.read("BIG.DAT"), "mine");
      }
      for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename();
        EXPECT_TRUE(name == "WORK.WEX" || name == "BIG.DAT") << name << " left";
      }
    }
    EXPECT_TRUE(made_meanwhile) << "the extraction always ended before the file could be made";
  }
}

}  // namespace
