// A fresh system root per test: a temporary folder that stands for "/", set
// as OSTRAND_ROOT (and HOME as a logical home folder) while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/foundation/Plist.h"
#include "platform/foundation/SystemRoot.h"
#include "tests/support/StubTools.h"

namespace enginetest {

using testsupport::ScopedEnv;

class RootFixture : public ::testing::Test {
 protected:
  RootFixture() {
    root_ = testsupport::makeTempDir("ostrand-engine-");
    rootEnv_.emplace("OSTRAND_ROOT", root_);
    homeEnv_.emplace("HOME", "/Users/tester");
    std::filesystem::create_directories(root_ + "/Users/tester/.Trash");
  }
  ~RootFixture() override {
    homeEnv_.reset();
    rootEnv_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The real path of a logical one.
  std::string real(const std::string& logical) const { return root_ + logical; }
  // Writes text at a logical path, creating its folders.
  void write(const std::string& logical, const std::string& text) const {
    std::filesystem::path file = real(logical);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  void writePlist(const std::string& logical, const platform::PlistValue& value) const {
    std::filesystem::create_directories(std::filesystem::path(real(logical)).parent_path());
    ASSERT_TRUE(platform::writePlistFile(real(logical), value).ok());
  }
  bool exists(const std::string& logical) const {
    std::error_code ec;
    return std::filesystem::symlink_status(real(logical), ec).type() != std::filesystem::file_type::not_found;
  }

  std::string root_;

 private:
  std::optional<ScopedEnv> rootEnv_;
  std::optional<ScopedEnv> homeEnv_;
};

}  // namespace enginetest
