// A fresh system root per test for the record files, with the passphrase
// setting the installer bundle gives (tests run outside the bundle).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/foundation/FileIO.h"
#include "tests/support/StubTools.h"
#include "tests/support/TempDir.h"

namespace recordstest {

// Gives each record test its own folder as the system root, named to the code under test through
// OSTRAND_ROOT. A test passes logical paths such as /Library/x to that code and reaches the same
// file through real(). The base constructor runs first and its destructor last, so a derived
// fixture can rely on the root for its whole life.
inline constexpr const char* kPassphrase = "Perun_Dox_WQ_Fiva_Lembra";

class RecordsFixture : public ::testing::Test {
 protected:
  RecordsFixture() {
    root_ = testsupport::makeTempDir("records-");
    rootEnv_.emplace("OSTRAND_ROOT", root_);
    passEnv_.emplace("AULOG_PASSPHRASE", kPassphrase);
  }
  ~RecordsFixture() override {
    passEnv_.reset();
    rootEnv_.reset();
    // An exception leaving a destructor would end the test program, so a failed removal is
    // ignored.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Plain joining, so the logical path must start with a slash.
  std::string real(const std::string& logical) const { return root_ + logical; }
  void write(const std::string& logical, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(real(logical)).parent_path());
    std::ofstream(real(logical), std::ios::binary) << text;
  }
  void writeBytes(const std::string& logical, const platform::Bytes& bytes) const {
    write(logical, std::string(bytes.begin(), bytes.end()));
  }
  std::string read(const std::string& logical) const {
    auto text = platform::readTextFile(real(logical));
    return text ? *text : std::string("<unreadable>");
  }
  // Links are not followed, so a dangling link counts as existing. So does a path whose status
  // cannot be read, since only "not found" gives false.
  bool exists(const std::string& logical) const {
    std::error_code ec;
    return std::filesystem::symlink_status(real(logical), ec).type() != std::filesystem::file_type::not_found;
  }

  std::string root_;

 private:
  std::optional<testsupport::ScopedEnv> rootEnv_;
  std::optional<testsupport::ScopedEnv> passEnv_;
};

}  // namespace recordstest
