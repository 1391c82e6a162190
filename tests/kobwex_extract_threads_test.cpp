// A and X with entries restored ahead on several threads: the files, their
// stamps, the messages, their order and the status are those of one thread,
// whatever the archive holds between its plain entries.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

// Contents for every method.
std::string content(int i) { return cli::mixed_content(i, static_cast<size_t>(i % 5) * 700 + 40); }

// The entries of NOTES.WEX (files packed by the program itself) without its
// end mark: F000.TXT to F029.TXT, or G000.TXT on with prefix G.
std::string packed_entries(char prefix, int count) {
  cli::ScratchDir dir;
  std::vector<std::string> args = {"--threads", "1", "Z", "NOTES"};
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%03d.TXT", prefix, i);
    dir.write(name, content(i + (prefix == 'G' ? 100 : 0)));
    args.push_back(name);
  }
  const cli::RunResult r = cli::run(KOBWEX_PATH, args, "", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::string all = dir.read("NOTES.WEX");
  EXPECT_EQ(all.substr(all.size() - 2), wexfix::end_mark());
  return all.substr(0, all.size() - 2);
}

// Entries that one thread handles otherwise than a plain new file, each
// between plain ones: a name given twice and once in lower case, a file
// there before, a checksum that fails, a stream that cannot be decoded, a
// length that is wrong, a name in a folder and one leading outside.
std::string odd_entries() {
  wexfix::Entry bad_crc;
  bad_crc.name = "BADCRC.TXT";
  bad_crc.data = "these bytes are not the checksum's";
  bad_crc.crc = 0x1234;
  wexfix::Entry long_length;
  long_length.name = "LENGTH.TXT";
  long_length.data = "short";
  long_length.crc = wexfix::crc16("short");
  long_length.file_length = 9;
  return wexfix::stored("F001.TXT", "the second F001\n") + wexfix::stored("f002.txt", "lower case\n") +
         wexfix::stored("PRE.TXT", "replaces the one there\n") + wexfix::entry(bad_crc) +
         wexfix::coded(6, "CIRCLE.DAT", wexfix::hex("0A 50 71 03 00 71"), "AAAA") +
         wexfix::entry(long_length) + wexfix::stored("SUB\\IN.TXT", "in a folder\n") +
         wexfix::stored("..\\OUT.TXT", "outside\n");
}

struct Outcome {
  cli::RunResult r;
  std::map<std::string, std::string> files;  // path in OUT -> content and stamp
};

// Runs A (or X) on WORK.WEX into OUT, which holds PRE.TXT, with threads;
// with a limit on the file size or on the files open at once.
struct Limits {
  rlim_t size = 0;
  long open_files = 0;
};

Outcome extract(const std::string& archive, const std::string& threads, const std::vector<std::string>& args,
                Limits limits = {}) {
  cli::ScratchDir dir;
  dir.write("WORK.WEX", archive);
  fs::create_directory(dir.file("OUT"));
  dir.write("OUT/PRE.TXT", "there before\n");
  const struct timespec stamp[2] = {{1000000000, 0}, {1000000000, 0}};  // the same in every run
  ::utimensat(AT_FDCWD, dir.file("OUT/PRE.TXT").c_str(), stamp, 0);
  std::vector<std::string> all = {"--threads", threads, "-d", "OUT"};
  all.insert(all.end(), args.begin(), args.end());
  Outcome o;
  if (limits.open_files > 0) {
    all.insert(all.begin(), {"--nofile=" + std::to_string(limits.open_files), KOBWEX_PATH});
    o.r = cli::run("/usr/bin/prlimit", all, "", dir.path());
  } else {
    o.r = limits.size == 0 ? cli::run(KOBWEX_PATH, all, "", dir.path())
                           : cli::run_limited(KOBWEX_PATH, all, "", dir.path(), limits.size);
  }
  for (const auto& e : fs::recursive_directory_iterator(dir.file("OUT"))) {
    const std::string name = fs::relative(e.path(), dir.file("OUT")).string();
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    // A folder's time is the moment it was made; a file's is its entry's.
    const std::string what = e.is_directory() ? "folder" : dir.read("OUT/" + name) + " @" + std::to_string(st.st_mtime);
    o.files[name] = what + " mode " + std::to_string(st.st_mode);
  }
  return o;
}

void expect_as_one_thread(const std::string& archive, const std::vector<std::string>& args, Limits limits = {}) {
  const Outcome one = extract(archive, "1", args, limits);
  for (const char* threads : {"2", "4", "8"}) {
    const Outcome many = extract(archive, threads, args, limits);
    EXPECT_EQ(many.r.status, one.r.status) << threads << " threads";
    EXPECT_EQ(many.r.out, one.r.out) << threads << " threads";
    EXPECT_EQ(many.r.err, one.r.err) << threads << " threads";
    for (const auto& [name, what] : one.files) {
      const auto it = many.files.find(name);
      EXPECT_TRUE(it != many.files.end() && it->second == what)
          << name << " with " << threads << " threads: "
          << (it == many.files.end() ? std::string("missing") : it->second) << "\nwith one: " << what;
    }
    for (const auto& [name, what] : many.files) {
      EXPECT_EQ(one.files.count(name), 1u) << name << " only with " << threads << " threads: " << what;
    }
  }
}

TEST(ExtractThreads, OddEntriesAmongPlainOnesGiveWhatOneThreadGives) {
  const std::string archive = packed_entries('F', 30) + odd_entries() + packed_entries('G', 30) +
                              wexfix::stored("F003.TXT", "third, again\n") + wexfix::end_mark();
  const struct {
    const char* label;
    std::vector<std::string> args;
  } cases[] = {
      {"A, overwriting", {"-o", "A", "WORK"}},
      {"A, never overwriting", {"-n", "A", "WORK"}},
      {"A with patterns", {"-o", "A", "WORK", "F0*.TXT", "*.DAT", "G01?.TXT"}},
      {"X, first matches", {"-o", "X", "WORK", "F001.TXT", "PRE.TXT", "G*.TXT", "*.DAT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome one = extract(archive, "1", c.args);
    // The case is what it means to be: files made, files asked about, failures.
    EXPECT_EQ(one.r.status, 1) << one.r.err;
    EXPECT_NE(one.r.err.find("already exists"), std::string::npos) << one.r.err;
    EXPECT_GE(one.files.size(), 3u);
    expect_as_one_thread(archive, c.args);
  }
}

// An entry whose stored size runs past the archive's end.
std::string long_entry() {
  wexfix::Entry e;
  e.name = "LONG.TXT";
  e.data = "the archive ends in this entry";
  e.crc = wexfix::crc16(e.data);
  e.stored_size = 1000000;
  return wexfix::entry(e);
}

TEST(ExtractThreads, AHeaderThatStopsTheRunComesAfterEveryEntryBeforeIt) {
  const std::string entries = packed_entries('F', 30);
  const struct {
    const char* label;
    std::string tail;
    const char* words;
    int status;
  } cases[] = {
      {"stray bytes", std::string(40, 'x'), "is not an archive", 1},
      {"a header cut short", wexfix::stored("CUT.TXT", "cut").substr(0, 12), "ABORT", 1},
      {"an unknown code", "\x1A\x09" "NEWER.TXT" + std::string(30, '\0'), "newer version", 1},
      // Restored up to the archive's end, which the checksum vouches for.
      {"an entry longer than the archive", long_entry(), "OUT/LONG.TXT", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string archive = entries + c.tail;
    const Outcome one = extract(archive, "1", {"-o", "A", "WORK"});
    EXPECT_EQ(one.r.status, c.status);
    EXPECT_NE((one.r.out + one.r.err).find(c.words), std::string::npos) << one.r.out << one.r.err;
    EXPECT_EQ(one.files.count("F029.TXT"), 1u) << "every entry before the header";
    expect_as_one_thread(archive, {"-o", "A", "WORK"});
  }
}

TEST(ExtractThreads, AFailedWriteStopsAtTheSameEntry) {
  // A file-size limit below BIG.DAT's size fails its write; the entries behind
  // it, restored ahead, never take their names.
  const std::string archive = packed_entries('F', 30) + wexfix::stored("BIG.DAT", cli::random_bytes(300000, 7)) +
                              packed_entries('G', 30) + wexfix::end_mark();
  const Outcome one = extract(archive, "1", {"A", "WORK"}, {.size = 100000});
  EXPECT_EQ(one.r.status, 1);
  EXPECT_NE(one.r.err.find("Write fail"), std::string::npos) << one.r.err;
  EXPECT_EQ(one.files.count("F029.TXT"), 1u);
  EXPECT_EQ(one.files.count("G000.TXT"), 0u);
  expect_as_one_thread(archive, {"A", "WORK"}, {.size = 100000});
}

TEST(ExtractThreads, FewFilesOpenAtOnceStillExtractEveryEntry) {
  // Every entry out holds its new file open: the threads take no more than
  // the limit leaves.
  const std::string archive = packed_entries('F', 150) + wexfix::end_mark();
  for (long open_files : {20L, 100L, 170L, 300L}) {
    SCOPED_TRACE(open_files);
    const Outcome one = extract(archive, "1", {"A", "WORK"}, {.open_files = open_files});
    EXPECT_EQ(one.r.status, 0) << one.r.err.substr(0, 500);
    EXPECT_EQ(one.files.size(), 151u);
    expect_as_one_thread(archive, {"A", "WORK"}, {.open_files = open_files});
  }
}

}  // namespace
