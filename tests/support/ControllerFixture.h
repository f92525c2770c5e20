// A controller on the headless back end inside a fresh system root, with the
// installer's string tables, the transcript in the root and the answers the
// test gives to its modal dialogs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Prj/Controller/Controller.h"
#include "Prj/services/SIResource.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

namespace ostrand::testing {

// A test puts its files under the root, calls start() and then reads what was recorded through
// transcript(). Both environment variables are set in SetUp, so they are in place before start()
// constructs anything.
class ControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Bundle::setMainBundlePath(OSTRAND_APP_PATH);
    root_ = testsupport::makeTempDir("dialogs-test-");
    ASSERT_FALSE(root_.empty());
    transcript_ = root_ + "/transcript.jsonl";
    // The last argument replaces a value inherited from the shell.
    setenv("OSTRAND_TRANSCRIPT", transcript_.c_str(), 1);
    setenv("OSTRAND_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    // The controller goes before the application it was started on, and both go before the
    // variables are unset and the root is deleted.
    controller_.reset();
    app_.reset();
    unsetenv("OSTRAND_TRANSCRIPT");
    unsetenv("OSTRAND_ROOT");
    std::error_code ec;
    // With the error code, a failed removal does not throw out of TearDown.
    std::filesystem::remove_all(root_, ec);
  }

  Controller& start(std::vector<std::string> answers = {}) {
    app_ = std::make_unique<platform::ui::Application>(
        std::make_unique<platform::ui::HeadlessBackend>(std::move(answers)));
    // The application has to be constructed before the Controller.
    controller_ = std::make_unique<Controller>(std::vector<std::string>{});
    return *controller_;
  }

  static std::string text(const char* key) { return SIResource::sharedSIResource().TRMString(key); }

  std::vector<nlohmann::json> transcript(const char* kind) const {
    return testsupport::readTranscriptOf(transcript_, kind);
  }

  // Writes a file under the root, making its folders.
  std::string write(const std::string& logical, const std::string& text = "x") const {
    // The path is joined by plain concatenation, so logical must begin with a slash: "/a/b.txt"
    // lands in the root, while "b.txt" would name a sibling of it.
    std::filesystem::create_directories(std::filesystem::path(root_ + logical).parent_path());
    std::ofstream(root_ + logical) << text;
    return root_ + logical;
  }
  std::string folder(const std::string& logical) const {
    std::filesystem::create_directories(root_ + logical);
    return root_ + logical;
  }

  std::string root_;
  std::string transcript_;
  std::unique_ptr<platform::ui::Application> app_;
  std::unique_ptr<Controller> controller_;
};

}  // namespace ostrand::testing
