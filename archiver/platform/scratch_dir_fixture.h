// Test fixture: each test runs in a fresh folder of its own, made the current
// folder while it runs and removed afterwards (links in it removed, never
// followed).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testfiles {

class InScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::string tmpl = std::string(::testing::TempDir()) + "kobwex_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  // The absolute path of name in the scratch folder.
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path saved_, dir_;
};

}  // namespace testfiles
