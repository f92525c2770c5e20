// Component mode on the engine alone: each row one request of the updater
// over a package beside a stand-in installer bundle, the status run()
// answers and what it leaves in the application's folder. The windows are
// the same scripted fake as the runs': component mode asks them nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Prj/component/ComponentMode.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/engine/RunSession.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/FakeRunWindows.h"
#include "tests/support/FakeServices.h"
#include "tests/support/RootFixture.h"

namespace {

using platform::PlistValue;

constexpr const char* kApplication = "/Applications/Viewer";
constexpr const char* kInstalled = "/Applications/Viewer/PlugIns/Codec.plugin/Contents/codec";

struct Case {
  const char* name;
  ostrand::ComponentRequest request;
  const char* relativeFromApp;  // the package's "RelativePathFromApp"
  int status;
  bool installedAfter;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"InstallsIntoTheApplication", {"Viewer", kApplication, ""}, "PlugIns", 200, true},
    {"NoParentName", {"", kApplication, ""}, "PlugIns", 100, false},
    {"NeitherFolderNorComponent", {"Viewer", "", ""}, "PlugIns", 100, false},
    {"FolderOutsideTheApplication", {"Viewer", kApplication, ""}, "../..", 100, false},
    {"UninstallOfAComponentNeverInstalled", {"Viewer", "", "Codec"}, "PlugIns", 100, false},
};

class ComponentModeTest : public enginetest::RootFixture, public ::testing::WithParamInterface<Case> {
 protected:
  ComponentModeTest() {
    write("/Package/Ostrand.app/Contents/Info.plist",
          "<plist><dict><key>CFBundleShortVersionString</key><string>3.7.1</string></dict></plist>");
    write(std::string(kApplication) + "/Contents/Info.plist", "<plist><dict/></plist>");
    platform::Bundle::setMainBundlePath(real("/Package/Ostrand.app"));
    // The area every entry records comes from the installer log.
    PlistValue log(PlistValue::Dict{});
    log.set("Region", "Europe");
    writePlist("/Library/Preferences/com.korvid.ic_installer.plist", log);
  }
  ~ComponentModeTest() override { platform::Bundle::setMainBundlePath(""); }

  void makePackage(const char* relativeFromApp) {
    PlistValue info(PlistValue::Dict{});
    info.set("ItemName", "Codec");
    info.set("Version", "1.2");
    info.set("RelativePathFromApp", relativeFromApp);
    info.set("InstallItems", PlistValue(PlistValue::Array{"Codec.plugin"}));
    PlistValue names(PlistValue::Dict{});
    names.set("English", "Korvid Codec");
    info.set("DisplayName", names);
    PlistValue support(PlistValue::Dict{});
    support.set("SupportAutoUpdate", true);
    info.set("SupportApp", support);
    writePlist("/Package/Codec.plist", info);
    write("/Package/Codec.plugin/Contents/codec", "codec");
  }

  int request(const ostrand::ComponentRequest& request) {
    ostrand::RunSession session;
    session.params._isComponentMode = true;
    ostrand::ItemOperations operations(services_);
    testsupport::FakeRunWindows windows(session);
    ostrand::ComponentMode mode(session, services_, operations, windows, false);
    int status = mode.run(request);
    EXPECT_TRUE(windows.calls.empty());
    return status;
  }

  enginetest::FakeServices services_;
};

TEST_P(ComponentModeTest, AnswersItsStatusAndLeavesTheApplicationsFolder) {
  const Case& c = GetParam();
  makePackage(c.relativeFromApp);
  EXPECT_EQ(request(c.request), c.status);
  EXPECT_EQ(exists(kInstalled), c.installedAfter);
  // Nothing is ever moved out of the application's folder.
  EXPECT_FALSE(exists("/Codec.plugin"));
  EXPECT_FALSE(exists("/Applications/Codec.plugin"));
}

INSTANTIATE_TEST_SUITE_P(Requests, ComponentModeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
