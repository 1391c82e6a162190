// Replays the fuzz harnesses without libFuzzer: the seed corpus (made here by
// the engine, as fuzz/make_seeds does) and every input under
// fuzz/regressions/<harness>/ run through the same harness code, each in a
// child process, because the real fatal_abort ends the process. An input
// passes when the child returns normally, or (where the harness allows fatal
// stops) ends with status 1 and the program's own fatal message, and no
// sanitizer or harness invariant complained.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/harness.h"
#include "fuzz/seeds.h"
#include "archiver/packing/crunch_table.h"

#define LLVMFuzzerTestOneInput fuzz_header_list
#include "fuzz/header_list.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_test_walk
#include "fuzz/test_walk.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_extract_all
#include "fuzz/extract_all.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_unsqueeze
#include "fuzz/unsqueeze.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_uncrunch
#include "fuzz/uncrunch.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_uncrunch_plain
#include "fuzz/uncrunch_plain.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_runlength
#include "fuzz/runlength.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_round_trip
#include "fuzz/round_trip.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_update_over
#include "fuzz/update_over.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_delete_over
#include "fuzz/delete_over.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_names_walk
#include "fuzz/names_walk.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_command_line
#include "fuzz/command_line.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

namespace fs = std::filesystem;

struct Harness {
  const char* name;
  int (*run)(const uint8_t*, size_t);
  bool stops_allowed;  // a fatal stop is a sound end for hostile input
};

const Harness HARNESSES[] = {
    {"header_list", fuzz_header_list, true},
    {"test_walk", fuzz_test_walk, true},
    {"extract_all", fuzz_extract_all, true},
    {"unsqueeze", fuzz_unsqueeze, true},
    {"uncrunch", fuzz_uncrunch, true},
    {"uncrunch_plain", fuzz_uncrunch_plain, true},
    {"runlength", fuzz_runlength, true},
    {"round_trip", fuzz_round_trip, false},
    {"update_over", fuzz_update_over, true},
    {"delete_over", fuzz_delete_over, true},
    {"names_walk", fuzz_names_walk, true},
    {"command_line", fuzz_command_line, true},
};

// A folder for the seeds and the children's work folders, removed at exit.
struct ScratchRoot {
  fs::path path;
  ScratchRoot() {
    std::string tmpl = fs::temp_directory_path().string() + "/kobreplay.XXXXXX";
    path = ::mkdtemp(tmpl.data());
  }
  ~ScratchRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& scratch_root() {
  static const ScratchRoot root;
  return root.path;
}

const fuzzseeds::Corpus& seeds() {
  static const fuzzseeds::Corpus corpus = [] {
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
    fuzzseeds::Corpus c = fuzzseeds::make_corpus((scratch_root() / "seeds").string());
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    return c;
  }();
  return corpus;
}

std::vector<std::pair<std::string, std::string>> regressions(const char* harness) {
  std::vector<std::pair<std::string, std::string>> out;
  const fs::path dir = fs::path(__FILE__).parent_path() / "regressions" / harness;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    out.emplace_back(e.path().filename().string(), fuzzseeds::read_all(e.path().string()));
  }
  return out;
}

// Runs one input in a child; returns "" when it passed, else what went wrong.
std::string replay(const Harness& h, const std::string& input, int serial) {
  int err[2];
  if (::pipe(err) != 0) return "pipe";
  const fs::path base = scratch_root() / (std::string(h.name) + "-" + std::to_string(serial));
  fs::create_directories(base);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(err[0]);
    ::dup2(err[1], 2);
    fuzzkit::base_override = base.string();
    h.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(err[1]);
  std::string text;
  char buf[4096];
  for (ssize_t k; (k = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(k));
  ::close(err[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  fs::remove_all(base);
  const bool complaint = text.find("Sanitizer") != std::string::npos ||
                         text.find("runtime error") != std::string::npos ||
                         text.find("harness invariant") != std::string::npos;
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0 && !complaint) return "";
  if (h.stops_allowed && WIFEXITED(st) && WEXITSTATUS(st) == 1 && !complaint) return "";
  return (WIFSIGNALED(st) ? "signal " + std::to_string(WTERMSIG(st))
                          : "status " + std::to_string(WEXITSTATUS(st))) +
         ": " + text;
}

void PrintTo(const Harness& h, std::ostream* os) { *os << h.name; }
class FuzzReplay : public ::testing::TestWithParam<Harness> {};

TEST_P(FuzzReplay, SeedsAndRegressionsPass) {
  const Harness& h = GetParam();
  auto it = seeds().find(h.name);
  ASSERT_NE(it, seeds().end()) << "no seeds for " << h.name;
  int serial = 0;
  for (const std::string& input : it->second) {
    EXPECT_EQ(replay(h, input, serial), "") << h.name << " seed " << serial;
    ++serial;
  }
  for (const auto& [file, input] : regressions(h.name)) {
    EXPECT_EQ(replay(h, input, serial++), "") << h.name << " regression " << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzReplay, ::testing::ValuesIn(HARNESSES),
                         [](const auto& info) { return std::string(info.param.name); });

// Crunched seeds long enough that the decoders meet a full string table (one
// 12-bit code per slot, 1.5 bytes each): below that, a fuzzer that grows its
// inputs from the seeds rarely reaches the code past the last slot.
TEST(FuzzSeeds, CrunchedSeedsRunPastAFullTable) {
  for (const char* harness : {"uncrunch", "uncrunch_plain"}) {
    size_t longest = 0;
    for (const std::string& input : seeds().at(harness)) longest = std::max(longest, input.size());
    EXPECT_GT(longest, 2 + CRUNCH_TABLE_SIZE * 3 / 2) << harness;
  }
}

}  // namespace
