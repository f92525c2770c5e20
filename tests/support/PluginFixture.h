// Shared set-up of the plug-in tests: the built Tavlo.bundle as the plug-in's
// own bundle, a fixed time zone, a fresh folder per test, and camera movies.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "plugin/Tavlo_RIXManager.h"
#include "tests/support/TempDir.h"
#include "tools/cardmaker/MovieFixture.h"

inline const std::string kTavloBundle = OSTRAND_BINARY_DIR "/plugin/Tavlo.bundle";

class PluginTest : public ::testing::Test {
 protected:
  // In the constructor, so that plug-in objects that are members of a
  // fixture already find their bundle.
  PluginTest() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    Tavlo_RIXManager::setPluginBundlePathForTesting(kTavloBundle);
  }
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    // Unique per run: the same test may run at once in another build tree.
    dir = testsupport::makeTempDir("plugin-" + name + "-");
    ASSERT_FALSE(dir.empty()) << name;
  }
  void TearDown() override {
    Tavlo_RIXManager::setPluginBundlePathForTesting(kTavloBundle);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // The smallest movie that is a valid clip: 1280x720, two frames, no sound.
  static cardmaker::MovieSpec smallHD() {
    cardmaker::MovieSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.frames = 2;
    spec.audioChannels = 0;
    return spec;
  }

  static platform::Bytes movie(const cardmaker::MovieSpec& spec) {
    auto bytes = cardmaker::makeMovieBytes(spec);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? bytes.value() : platform::Bytes{};
  }

  // Writes folder/base.MOV (+ THM) under the test folder; returns the movie path.
  std::string clip(const std::string& folder, const std::string& base, const platform::Bytes& bytes,
                   cardmaker::ThumbMode mode = cardmaker::ThumbMode::Paired,
                   cardmaker::ThumbSpec thumb = {}) {
    std::string where = folder.empty() ? dir : dir + "/" + folder;
    EXPECT_TRUE(cardmaker::makeClip(where, base, bytes, thumb, mode));
    return where + "/" + base + ".MOV";
  }

  std::string dir;
};
