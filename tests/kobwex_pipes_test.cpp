// The archive "-": L, T, A and X read it from a pipe on standard input, never
// seeking; U and Z write a new archive to standard output, the same bytes as
// the same call into a new file; D refuses it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"
#include "tests/kobwex_session.h"

namespace {

using wexfix::end_mark;
using wexfix::stored;

cli::RunResult kobwex(const cli::ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input = "") {
  return cli::run(KOBWEX_PATH, args, input, dir.path());
}

// Files that come out stored, packed, squeezed and crunched.
void write_sources(const cli::ScratchDir& dir) {
  dir.write("noise.dat", cli::random_bytes(3000, 7));
  dir.write("runs.dat", std::string(40, 'A') + "B" + std::string(40, 'C'));
  std::string skewed;
  for (int i = 0; i < 4000; ++i) skewed += static_cast<char>("aaaaaaabbbcd"[(i * 7) % 12]);
  dir.write("skewed.dat", skewed);
  dir.write("words.txt", kobwex_session::repeat("the quick brown fox jumps over the lazy dog. ", 200));
}

TEST(KobwexPipes, NewArchiveToStandardOutputIsTheSameAsIntoAFile) {
  cli::ScratchDir dir;
  write_sources(dir);
  const std::vector<std::string> files = {"words.txt", "noise.dat", "runs.dat", "skewed.dat"};
  for (const char* command : {"z", "u"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> to_file = {"-b", command, "new"}, to_pipe = {command, "-"};
    to_file.insert(to_file.end(), files.begin(), files.end());
    to_pipe.insert(to_pipe.end(), files.begin(), files.end());
    ASSERT_EQ(kobwex(dir, to_file).status, 0);
    cli::RunResult r = kobwex(dir, to_pipe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dir.read("NEW.WEX"));
    EXPECT_NE(r.err.find("Adding new file: WORDS.TXT   analyzing, crunching, done.\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(dir.exists("-"));
    EXPECT_FALSE(dir.exists("-.WEX"));
    std::filesystem::remove(dir.file("NEW.WEX"));
  }
  // Nothing addable: nothing written, as no file would be made.
  cli::RunResult none = kobwex(dir, {"z", "-", "missing.txt"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Cannot read file: MISSING.TXT\n");
  EXPECT_EQ(none.status, 1);
}

// Read through a pipe (the runner feeds standard input through one), every
// command gives what it gives on the file.
TEST(KobwexPipes, ReadingCommandsTakeTheArchiveFromAPipe) {
  cli::ScratchDir dir;
  const std::string archive = kobwex_session::sample_archive();
  dir.write("WORK.WEX", archive);
  for (const char* command : {"l", "t"}) {
    SCOPED_TRACE(command);
    cli::RunResult from_file = kobwex(dir, {"-b", command, "work"});
    cli::RunResult from_pipe = kobwex(dir, {command, "-"}, archive);
    EXPECT_EQ(from_pipe.out, from_file.out);
    EXPECT_EQ(from_pipe.err, "");
    EXPECT_EQ(from_pipe.status, 0);
  }
  std::string all;
  for (const auto& s : kobwex_session::samples()) all += s.content;
  EXPECT_EQ(kobwex(dir, {"-p", "a", "-"}, archive).out, all);
  EXPECT_EQ(kobwex(dir, {"-p", "x", "-", "f.txt", "b.txt"}, archive).out, "AAAAABABABABA");

  // Entries passed over are read and dropped, however far the pipe's buffer is left behind.
  const std::string big = stored("BIG.DAT", cli::random_bytes(1 << 20, 3)) + archive;
  EXPECT_EQ(kobwex(dir, {"-p", "x", "-", "f.txt"}, big).out, "ABABABA");
  dir.write("BIG.WEX", big);
  EXPECT_EQ(kobwex(dir, {"l", "-"}, big).out, kobwex(dir, {"-b", "l", "big"}).out);

  cli::RunResult x = kobwex(dir, {"-d", "out", "x", "-", "c.txt", "g.txt"}, archive);
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(dir.read("out/C.TXT"), "A");
  EXPECT_EQ(dir.read("out/G.TXT"), "short header");
}

// A pipe that ends inside an entry: T reports it and fails, as on a file cut short.
TEST(KobwexPipes, APipeEndingEarlyIsAnError) {
  cli::ScratchDir dir;
  const std::string whole = stored("A.TXT", "alpha") + stored("B.TXT", std::string(5000, 'b')) + end_mark();
  const std::string cut = whole.substr(0, whole.size() - 100);
  cli::RunResult t = kobwex(dir, {"t", "-"}, cut);
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.out.find("File A.TXT is okay\n"), std::string::npos) << t.out;
  EXPECT_EQ(t.out.find("0 error(s)"), std::string::npos) << t.out;
  cli::RunResult p = kobwex(dir, {"-p", "a", "-"}, cut);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.out.substr(0, 5), "alpha");
}

TEST(KobwexPipes, DeleteFromStandardInputIsRefused) {
  cli::ScratchDir dir;
  cli::RunResult r = kobwex(dir, {"d", "-", "a.txt"}, stored("A.TXT", "a") + end_mark());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kobwex: D cannot delete from standard input (-) (kobwex --help)\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
