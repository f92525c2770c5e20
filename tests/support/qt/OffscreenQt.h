// What the offscreen window tests of the installer's windows share: Qt's
// offscreen platform, one Qt application for the whole test program (as in
// the installer, whose shared windows keep their widgets for the life of the
// process) and a fixture that gives each test the installer's bundle as the
// main bundle and a fresh system root. The test program defines
// OSTRAND_APP_PATH, the installer bundle of the build tree.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/foundation/Bundle.h"
#include "tests/support/TempDir.h"

namespace testsupport {

// Test discovery runs the window tests at build time, outside the test
// environment: without a platform named they must still never look for a
// display.
inline const bool kOffscreenPlatform = [] {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

// Registered once per program with ::testing::AddGlobalTestEnvironment.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  explicit QtApplicationEnvironment(std::string name) : name_(std::move(name)) {}
  void SetUp() override {
    argv_[0] = name_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::string name_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app_;
};

// A system root of its own under OSTRAND_ROOT for each test, removed after it.
class OffscreenWindowsTest : public ::testing::Test {
 protected:
  explicit OffscreenWindowsTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    platform::Bundle::setMainBundlePath(OSTRAND_APP_PATH);
    root_ = makeTempDir(prefix_);
    ASSERT_FALSE(root_.empty());
    setenv("OSTRAND_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("OSTRAND_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string root_;

 private:
  std::string prefix_;
};

}  // namespace testsupport
