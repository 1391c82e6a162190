// Shared by the fuzz harnesses and their replay test (header-only, because the
// replay test compiles the harness files into the unit-test runner): a private
// working folder in memory, the input laid down as a file, and the archiver's
// state put back between inputs.
//
// Contract of every harness: it never crashes, never trips a sanitizer, never
// writes outside its working folder, and ends every input with no file of the
// engine left open. A fatal stop of the program (fatal_abort, or the exit of
// the unknown-stowage refusal) is an accepted way for an input to end: in the
// fuzz build it arrives as a FatalStop exception (fuzz/fuzz_stops.cpp), after
// the same clean-up the program does; in the replay it ends the child process
// that runs the input.
#pragma once

#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "archiver/format/header.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/frontend/operations.h"
#include "archiver/common/run_state.h"
#include "archiver/packing/unpack.h"
#include "archiver/platform/file.h"
#include "archiver/platform/folder_index.h"
#include "archiver/platform/lock.h"
#include "archiver/platform/temp_file.h"

namespace fuzzkit {

// What the fuzz build's fatal_abort and exit throw instead of ending the process.
struct FatalStop {
  int status;
};

#ifdef KOB_FUZZING
// fuzz/fuzz_stops.cpp: closes every File the engine opened and did not close.
void close_stray_files();
#endif

// Where the replay wants the folders made; empty: a fresh folder under TMPDIR.
inline std::string base_override;

// On while a harness runs an input: only then is exit(1) a stop of the engine.
inline bool inside_input = false;

[[noreturn]] inline void harness_failure(const char* what) {
  std::fprintf(stderr, "harness invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) harness_failure(what);
}

inline bool on_tmpfs(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::access(path.c_str(), W_OK) == 0;
}

// Where the scratch folder goes: the temporary folder when it is in memory,
// else /dev/shm when that is, else the temporary folder all the same (every
// input then costs disk writes, several times slower), with a note.
inline std::string scratch_parent() {
  const std::string tmp = std::filesystem::temp_directory_path().string();
  if (on_tmpfs(tmp)) return tmp;
  if (on_tmpfs("/dev/shm")) return "/dev/shm";
  std::fprintf(stderr, "note: no writable tmpfs; the scratch files go to %s, on disk\n", tmp.c_str());
  return tmp;
}

// The scratch folder this process made, removed when it ends normally.
inline std::string& made_base() {
  static std::string base;
  return base;
}

// <base>/jail/work, made once per process and made the current directory.
// Standard input and output go to /dev/null: questions read end of input
// (the answer N), and the messages cost nothing.
inline const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    std::string base = base_override;
    if (base.empty()) {
      std::string tmpl = scratch_parent() + "/kobfuzz.XXXXXX";
      char* made = ::mkdtemp(tmpl.data());
      check(made != nullptr, "mkdtemp");
      base = made;
      made_base() = base;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made_base(), ec);
      });
    }
    std::filesystem::path work = std::filesystem::path(base) / "jail" / "work";
    std::filesystem::create_directories(work);
    check(::chdir(work.c_str()) == 0, "chdir to the work folder");
    check(std::freopen("/dev/null", "r", stdin) != nullptr, "stdin");
    check(std::freopen("/dev/null", "w", stdout) != nullptr, "stdout");
    return work;
  }();
  return dir;
}

// Writes bytes to name in the work folder (through POSIX, not the engine).
inline void write_file(const char* name, const uint8_t* data, size_t size) {
  work_dir();
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(fd >= 0, "create input file");
  size_t done = 0;
  while (done < size) {
    ssize_t w = ::write(fd, data + done, size - done);
    check(w > 0, "write input file");
    done += static_cast<size_t>(w);
  }
  ::close(fd);
}

// The archive the front-end operations work on: FUZZ.WEX, backup FUZZ.BAK.
inline void name_archive() {
  std::snprintf(archive_name, sizeof archive_name, "FUZZ.WEX");
  std::snprintf(backup_name, sizeof backup_name, "FUZZ.BAK");
  use_output_directory = false;
  output_directory[0] = '\0';
}

// The names in the work folder, its own level only.
inline std::set<std::string> work_names() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(work_dir())) {
    names.insert(e.path().filename().string());
  }
  return names;
}

inline std::string contents(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// After every input: nothing outside the work folder, engine files closed,
// the lock let go, the folder index and the run state forgotten, the work
// folder emptied (its own contents only; symbolic links are removed, never
// followed).
inline void end_input() {
  private_temp_release();
#ifdef KOB_FUZZING
  close_stray_files();
#endif
  backup_unlock();
  folder_index_forget();
  run_failed = false;
  archive_file = nullptr;
  old_archive_file = nullptr;
  const std::filesystem::path& work = work_dir();
  const std::filesystem::path jail = work.parent_path();
  int outside = 0;
  for (const auto& e : std::filesystem::directory_iterator(jail.parent_path())) {
    outside += e.path().filename() != "jail";
  }
  for (const auto& e : std::filesystem::directory_iterator(jail)) {
    outside += e.path().filename() != "work";
  }
  check(outside == 0, "a file was written outside the work folder");
  for (const auto& e : std::filesystem::directory_iterator(work)) std::filesystem::remove_all(e.path());
}

// Runs one input's body; a fatal stop ends it early (or, when stops are not
// allowed, is a failure of the harness). Then end_input. Returns the stop
// that ended the body, if any.
template <class Body>
std::optional<FatalStop> guarded(Body body, bool stops_allowed = true) {
  std::optional<FatalStop> stop;
  work_dir();
  inside_input = true;
  try {
    body();
  } catch (const FatalStop& s) {
    stop = s;
  }
  inside_input = false;
  end_input();
  if (stop && !stops_allowed) harness_failure("a fatal stop on sound input");
  return stop;
}

// Runs part of an input's body; a fatal stop in it is returned, not thrown.
template <class Body>
std::optional<FatalStop> stopped(Body body) {
  try {
    body();
  } catch (const FatalStop& s) {
    return s;
  }
  return std::nullopt;
}

// Size of a file in the work folder, -1 when it is missing.
inline int64_t size_of(const char* name) {
  std::error_code ec;
  auto n = std::filesystem::file_size(name, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

// Decoder harnesses: the input's first two bytes are the header's checksum
// (bit 0 of the first also picks output to a file or none), the rest is the
// entry's stored data, followed in the file by a 16-byte trailer. After
// unpack_entry the archive must stand within the stored data (at its end for
// every form but the squeezed one, which may end early at its end symbol).
inline void decode_entry(unsigned char stowage, const uint8_t* data, size_t size) {
  if (size < 2) return;
  std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  bytes.append(16, '\x1A');
  write_file("ENTRY.DAT", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const bool to_file = (data[0] & 1) != 0;
  guarded([&] {
    File* in = file_open_read("ENTRY.DAT");
    check(in != nullptr, "open ENTRY.DAT");
    File* out = to_file ? file_create("OUT.DAT") : nullptr;
    ArchiveHeader h{};
    std::snprintf(h.name, sizeof h.name, "ENTRY.DAT");
    h.stored_size = static_cast<int32_t>(size - 2);
    h.crc = static_cast<uint16_t>(data[0] | (data[1] << 8));
    current_stowage = stowage;
    const int verdict = unpack_entry(in, out, h);
    check(verdict == 0 || verdict == UNPACK_FAILED || verdict == UNPACK_DAMAGED,
          "verdict is 0, failed or damaged");
    const int64_t at = file_tell(in);
    if (verdict == UNPACK_DAMAGED) {
      check(at == h.stored_size, "a damaged entry is not passed over by its stored size");
    } else if (stowage == STOWAGE_SQUEEZED) {
      check(at <= h.stored_size, "unsqueeze read past the stored data");
    } else {
      check(at == h.stored_size, "decoder did not stop at the end of the stored data");
    }
    file_close(in);
    if (out != nullptr) file_close(out);
  });
}

// A file to add to the archive, its contents some lines of text.
inline void write_text_file(const char* name) {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 12; ++i) t += "Notes for the meeting, line " + std::to_string(i) + ".\n";
    return t;
  }();
  write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The harnesses that rewrite an archive (U, Z, D) over any bytes as the old
// one: after a stop the archive is byte for byte the input and nothing but
// the given files is left; after a finished rewrite no backup, lock or scratch
// file is left and the new archive walks to its end mark.
template <class Rewrite>
void rewrite_over(const uint8_t* data, size_t size, const std::set<std::string>& given, Rewrite rewrite) {
  name_archive();
  write_file("FUZZ.WEX", data, size);
  const std::string before(reinterpret_cast<const char*>(data), size);
  guarded([&] {
    const std::optional<FatalStop> stop = stopped(rewrite);
    std::set<std::string> left = work_names();
    if (stop) {  // a fatal stop, or the refusal of an unknown stowage
      check(contents("FUZZ.WEX") == before, "a stopped rewrite changed the archive");
      check(left == given, "a stopped rewrite left files behind");
      return;
    }
    left.insert("FUZZ.WEX");  // a delete of every entry leaves no archive
    check(left == given, "a finished rewrite left files behind");
    if (size_of("FUZZ.WEX") < 0) return;
    run_failed = false;
    check(!stopped([] { list_archive(); }), "a finished rewrite left an archive that does not list");
  });
}

}  // namespace fuzzkit
