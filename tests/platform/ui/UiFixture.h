// A fresh temporary folder per test, the transcript pointed into it, and a
// reader for the transcript's lines.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

namespace platform::ui::testing {

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeTempDir("ui-test-");
    ASSERT_FALSE(dir_.empty());
    transcript_ = dir_ + "/transcript.jsonl";
    setenv("OSTRAND_TRANSCRIPT", transcript_.c_str(), 1);
    setenv("OSTRAND_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("OSTRAND_TRANSCRIPT");
    unsetenv("OSTRAND_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Every line of the transcript, each parsed; a line that does not parse
  // fails the test.
  std::vector<nlohmann::json> transcript() const {
    return testsupport::readTranscript(transcript_, testsupport::BadLines::Fail);
  }

  // Makes an application bundle (logical path under the test's root).
  void makeBundle(const std::string& logical) const {
    std::filesystem::create_directories(dir_ + logical + "/Contents/MacOS");
    std::ofstream(dir_ + logical + "/Contents/Info.plist") << "<plist><dict/></plist>";
  }
  void writeFile(const std::string& logical, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(dir_ + logical).parent_path());
    std::ofstream(dir_ + logical) << text;
  }

  std::string dir_;
  std::string transcript_;
};

}  // namespace platform::ui::testing
