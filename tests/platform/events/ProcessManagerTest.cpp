/*
 * Checks what the process functions report about a path, a spawned child and the test program
 * itself. The child test follows one process through its life: start it, wait until its signature
 * can be read, pin it, kill and reap it, then confirm that pin and lookups see it gone.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/events/ProcessManager.h"
#include "platform/events/ProcessPin.h"
#include "platform/events/ProcessRegistry.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace platform {
namespace {

TEST(ProcessManager, BundleOfAnExecutable) {
  // A bundle is found only when the executable sits directly in Contents/MacOS of a named .app
  // folder; an extra "sub" level or a missing name gives an empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Applications/HUB.app/Contents/MacOS/HUB", "/Applications/HUB.app"},
      {"/a b/My (old) App.app/Contents/MacOS/x", "/a b/My (old) App.app"},
      {"/usr/bin/true", ""},
      {"/Contents/MacOS/x", ""},
      {"/X.app/Contents/MacOS/sub/x", ""},
  };
  for (const auto& [exe, bundle] : cases) EXPECT_EQ(bundlePathOfExecutable(exe), bundle) << exe;
}

TEST(ProcessManager, LauncherAndSignatureOfAProcess) {
  // The sibling's bundle, started by us: we are its launcher and its
  // signature is its bundle's.
  std::string exe = std::string(OSTRAND_BINARY_DIR) + "/apps/QVT.app/Contents/MacOS/QVT";
  const std::string tmpl = testsupport::makeShortTempDir("ostrand-pm-");
  ASSERT_FALSE(tmpl.empty());
  // Set before the spawn, so the child inherits this folder through environ.
  setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
  std::vector<char*> argv = {exe.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  ProcessSerialNumber psn;
  ASSERT_EQ(GetProcessForPID(child, &psn), noErr);
  // The low word carries the pid and the high word is zero.
  EXPECT_EQ(psn, (ProcessSerialNumber{0, static_cast<uint32_t>(child)}));
  ProcessInfoRec info;
  // The executable is known once the child has replaced its image.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(GetProcessInformation(&psn, &info), noErr);
    if (info.processSignature == fourCharCode("WrPt")) break;
    // Up to 200 rounds of 5 ms allow about a second; if that runs out, the expectation after the
    // loop fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(info.processSignature, fourCharCode("WrPt"));
  EXPECT_EQ(fileTypeString(info.processSignature), "'WrPt'");
  EXPECT_EQ(info.processLauncher, (ProcessSerialNumber{0, static_cast<uint32_t>(getpid())}));
  EXPECT_EQ(info.processName, "QVT");

  auto pin = ProcessPin::open(child);
  ASSERT_TRUE(pin);
  EXPECT_TRUE(pin->alive());
  kill(child, SIGKILL);
  int status = 0;
  // A killed child keeps its pid as a zombie until it is reaped, so the checks for a vanished
  // process come after this wait.
  waitpid(child, &status, 0);
  EXPECT_FALSE(pin->alive());
  EXPECT_EQ(GetProcessInformation(&psn, &info), procNotFound);
  EXPECT_EQ(ProcessPin::open(child), nullptr);
  unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(tmpl);
}

TEST(ProcessManager, AProgramOutsideABundleHasNoSignature) {
  ProcessSerialNumber me;
  ASSERT_EQ(GetCurrentProcess(&me), noErr);
  ProcessInfoRec info;
  ASSERT_EQ(GetProcessInformation(&me, &info), noErr);
  EXPECT_EQ(info.processSignature, kUnknownSignature);
  EXPECT_EQ(info.processLauncher.lowLongOfPSN, static_cast<uint32_t>(getppid()));
  // The low word names a live process, so the refusal comes from the nonzero high word alone.
  ProcessSerialNumber bad{1, static_cast<uint32_t>(getpid())};
  EXPECT_EQ(GetProcessInformation(&bad, &info), paramErr);
}

}  // namespace
}  // namespace platform
