// The service classes on the platform layers: the launcher question through
// the Process Manager, and a sibling's quit through the event layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "Prj/Controller/PlatformServices.h"
#include "Prj/services/MIGetInfo.h"
#include "Prj/services/MITool.h"
#include "platform/events/ProcessManager.h"
#include "tests/support/PeerProcess.h"

namespace ostrand {
namespace {

namespace fs = std::filesystem;
using testsupport::Machine;
using testsupport::PeerProcess;

TEST(PlatformServices, QuitOfASiblingTravelsAsAnEvent) {
  Machine machine;
  for (const auto& [k, v] : machine.env()) setenv(k.c_str(), v.c_str(), 1);
  connectPlatformServices();
  // The sibling that must quit before a disc change: the event-printing
  // sibling in a bundle that carries its identifier.
  fs::path app = machine.dir() / "Holdfast.app";
  fs::create_directories(app / "Contents/MacOS");
  fs::copy_file(testsupport::executableOf("QVT"), app / "Contents/MacOS/Holdfast");
  std::ifstream in(testsupport::appPath("QVT") + "/Contents/Info.plist");
  std::string info((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  info = std::regex_replace(info, std::regex("com\\.korvid\\.Trellis\\.QVT"), "com.korvid.Trellis.Holdfast");
  info = std::regex_replace(info, std::regex("<string>QVT</string>"), "<string>Holdfast</string>");
  info = std::regex_replace(info, std::regex("WrPt"), "HdFt");
  std::ofstream(app / "Contents/Info.plist") << info;
  PeerProcess holdfast((app / "Contents/MacOS/Holdfast").string(), {}, machine.env());
  ASSERT_TRUE(holdfast.lineWith("listening"));
  EXPECT_EQ(MITool::sharedMITool().quitHoldfast(), 0);
  EXPECT_EQ(holdfast.wait(), 0);
}

TEST(PlatformServices, LauncherQuestionAnsweredByTheProcessManager) {
  connectPlatformServices();
  // This test program runs from no bundle; its launcher (ctest, a shell)
  // neither, so the creator is the unknown one.
  auto signature = MIGetInfo::sharedMIGetInfo().signatureOfKickstand();
  ASSERT_TRUE(signature);
  EXPECT_EQ(*signature, platform::fileTypeString(platform::kUnknownSignature));
  EXPECT_EQ(MIGetInfo::sharedMIGetInfo().processNumberOfKickstand().lowLongOfPSN,
            static_cast<uint32_t>(getppid()));
}

}  // namespace
}  // namespace ostrand
