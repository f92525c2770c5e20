// A machine in a temporary folder for running launcher copies: a system root
// with "/Applications" holding a recording application bundle, a recording
// desktop entry and a bundle without a program; a recording default handler;
// and a way to run a copy headless and read what it did.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"
#include "tools/readme-launcher/LauncherCopy.h"

extern char** environ;

namespace leafwick::testing {

namespace fs = std::filesystem;

inline std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline readme_launcher::StringTable englishTexts() {
  return {{"filename", "Read Me"},
          {"DIALOG_EX1", "The document could not be opened."},
          {"DIALOG_OK", "Done"},
          {"DIALOG_Alt", "Choose Application"},
          {"DIALOG_EX2", "The document is missing."}};
}

class LauncherFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeTempDir("leafwick-test-");
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root";
    fs::create_directories(root_ + "/Applications");
    fs::create_directories(dir_ + "/config");
    fs::create_directories(dir_ + "/home");
    document_ = dir_ + "/ReadMe.pdf";
    std::ofstream(document_) << "%PDF-1.4\n";
    // Records "<who> <argument>" lines and ends with the status its
    // environment gives (the default handler fails with DEFAULT_STATUS).
    makeStub(dir_ + "/default-handler", "default", "${DEFAULT_STATUS:-0}");
    makeBundle("/Applications/Viewer.app", "viewer", "0");
    makeBundle("/Applications/Sulky.app", "sulky", "1");
    fs::create_directories(root_ + "/Applications/Empty.app/Contents");
    std::ofstream(root_ + "/Applications/Empty.app/Contents/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>Empty</string></dict></plist>";
    makeStub(dir_ + "/reader", "reader", "0");
    std::ofstream(root_ + "/Applications/reader.desktop")
        << "[Desktop Entry]\nType=Application\nName=Reader\nExec=" << dir_ << "/reader %f\n";
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void makeStub(const std::string& path, const std::string& who, const std::string& status) {
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s %s\\n' '" << who << "' \"$a\" >> '"
                        << dir_ << "/calls'; done\nexit " << status << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  void makeBundle(const std::string& logical, const std::string& who, const std::string& status) {
    std::string contents = root_ + logical + "/Contents";
    fs::create_directories(contents + "/MacOS");
    std::string name = fs::path(logical).stem();
    std::ofstream(contents + "/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>" << name << "</string></dict></plist>";
    makeStub(contents + "/MacOS/" + name, who, status);
  }

  // A launcher copy of the Leafwick program built with this tree.
  std::string makeCopy(readme_launcher::LauncherCopySpec spec, const std::string& name = "Read Me.app") {
    spec.executable = LEAFWICK_EXE;
    spec.output = dir_ + "/" + name;
    auto status = readme_launcher::makeLauncherCopy(spec);
    EXPECT_TRUE(status.ok()) << status.error();
    return spec.output;
  }
  std::string makeCopyWithDocument() {
    readme_launcher::LauncherCopySpec spec;
    spec.documents[""] = document_;
    spec.strings["en"] = englishTexts();
    return makeCopy(spec);
  }

  struct Run {
    int status = -1;
    std::vector<nlohmann::json> transcript;
    std::vector<std::string> kinds;  // the transcript's kinds, in order
  };

  // Runs a copy headless with the given answers; extra is NAME=VALUE.
  Run run(const std::string& copy, const std::string& answers, std::vector<std::string> extra = {}) {
    std::string transcript = dir_ + "/transcript.jsonl";
    fs::remove(transcript);
    std::vector<std::string> env = {"OSTRAND_UI=headless",
                                    "OSTRAND_ANSWERS=" + answers,
                                    "OSTRAND_TRANSCRIPT=" + transcript,
                                    "OSTRAND_ROOT=" + root_,
                                    "OSTRAND_OPEN_COMMAND=" + dir_ + "/default-handler",
                                    "HOME=" + dir_ + "/home",
                                    "XDG_CONFIG_HOME=" + dir_ + "/config",
                                    "XDG_DATA_HOME=" + dir_ + "/home/.local/share",
                                    "PATH=/usr/bin:/bin",
                                    "LANG=C"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
    for (const auto& e : extra) {  // an extra setting replaces the fixture's
      std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(env, [&](const std::string& have) { return have.starts_with(name); });
      env.push_back(e);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = copy + "/Contents/MacOS/Leafwick";
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    Run result;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.transcript = testsupport::readTranscript(transcript, testsupport::BadLines::Fail);
    for (const auto& line : result.transcript) result.kinds.push_back(line["kind"]);
    return result;
  }

  // The calls the stubs recorded; applications started in the background
  // may record theirs after the launcher has ended, so wait for count lines.
  std::vector<std::string> calls(size_t count = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines;
    for (;;) {
      lines.clear();
      std::ifstream in(dir_ + "/calls");
      std::string line;
      while (std::getline(in, line)) lines.push_back(line);
      if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string dir_, root_, document_;
};

}  // namespace leafwick::testing
