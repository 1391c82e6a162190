// Test helpers: anonymous scratch files holding given bytes, their contents, and
// a fixture that runs each test in a directory of its own.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archiver/platform/file.h"

namespace testfiles {

using Bytes = std::vector<unsigned char>;

// A fresh file, already unlinked, holding bytes and positioned at its start.
inline File* file_holding(const Bytes& bytes) {
  static int serial = 0;
  std::string path = std::string(::testing::TempDir()) + "kobwex_pack_" +
                     std::to_string(::getpid()) + "_" + std::to_string(serial++);
  File* f = file_create(path.c_str());
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return nullptr;
  std::remove(path.c_str());
  if (!bytes.empty()) {
    EXPECT_TRUE(file_write(f, bytes.data(), bytes.size()));
  }
  EXPECT_TRUE(file_seek(f, 0, SEEK_SET));
  return f;
}

// Everything the file holds; leaves it positioned at its end.
inline Bytes contents_of(File* f) {
  EXPECT_TRUE(file_flush(f));
  EXPECT_TRUE(file_seek(f, 0, SEEK_SET));
  Bytes out;
  for (int c = file_get(f); c >= 0; c = file_get(f)) out.push_back(static_cast<unsigned char>(c));
  return out;
}

inline Bytes repeat(size_t n, unsigned char b) { return Bytes(n, b); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs each test in a fresh directory of its own (pack_entry makes
// "$WEXTEMP.CRN" in the current directory) and removes it afterwards.
class InScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::string tmpl = std::string(::testing::TempDir()) + "kobwex_pack.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path saved_, dir_;
};

}  // namespace testfiles
