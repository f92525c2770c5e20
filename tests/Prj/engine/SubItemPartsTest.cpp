// The custom-process call and the read-me version rule, on bundles made in a
// system root of the test's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "Prj/engine/CustomProcess.h"
#include "Prj/engine/ReadMeLaunchers.h"
#include "platform/foundation/Plist.h"
#include "tests/support/RootFixture.h"

namespace ostrand {
namespace {

namespace fs = std::filesystem;
using platform::PlistValue;

// Builds small bundles on disk and checks what the engine answers for them, from a custom-process
// call to the decision whether a read-me launcher is to be copied. The two helpers write a bundle
// beneath the fixture's root and return its path as seen from inside that root, while real() gives
// the path that the file system calls need. The tests then hand those inner paths to the engine.
// Table-driven cases carry a name, which is printed when an expectation fails.
class SubItemParts : public enginetest::RootFixture {
 protected:
  // A "Custom.bundle" whose method answers result.
  std::string customBundle(const std::string& folder, int64_t result) {
    const std::string bundle = folder + "/Custom.bundle";
    fs::create_directories(real(bundle + "/Contents/MacOS"));
    fs::create_directories(real(bundle + "/Contents/Resources"));
    // CFBundleExecutable must match the file name given to the module below, since a bundle's
    // executable is looked up in Contents/MacOS by this entry.
    EXPECT_TRUE(platform::writePlistFile(real(bundle + "/Contents/Info.plist"),
                                         PlistValue(PlistValue::Dict{{"CFBundleExecutable", "Custom"}}))
                    .ok());
    fs::copy_file(CUSTOM_PROCESS_MODULE, real(bundle + "/Contents/MacOS/Custom"));
    // The wanted answer travels as data beside the module, so one compiled module can serve for
    // different results.
    EXPECT_TRUE(platform::writePlistFile(real(bundle + "/Contents/Resources/Custom.plist"),
                                         PlistValue(PlistValue::Dict{{"Result", result}}))
                    .ok());
    return bundle;
  }
  // A launcher bundle with this identifier and, when given, ReadMeInfo.plist.
  std::string launcher(const std::string& path, const std::string& identifier,
                       const std::optional<PlistValue>& readMeInfo) {
    fs::create_directories(real(path + "/Contents/Resources"));
    EXPECT_TRUE(platform::writePlistFile(real(path + "/Contents/Info.plist"),
                                         PlistValue(PlistValue::Dict{{"CFBundleIdentifier", identifier}}))
                    .ok());
    // Without a value the file is left out altogether. An empty dictionary is still written, which
    // makes a different case.
    if (readMeInfo) {
      EXPECT_TRUE(
          platform::writePlistFile(real(path + "/Contents/Resources/ReadMeInfo.plist"), *readMeInfo).ok());
    }
    return path;
  }
};

TEST_F(SubItemParts, CustomProcessNeedsThreePathsAndALoadableBundle) {
  const std::string bundle = customBundle("/Disc/Extras", 5);
  write("/Disc/Broken.bundle/Contents/Info.plist",
        "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>X</string></dict></plist>");
  // The layout is complete and the executable exists, but it is plain text, so this bundle can be
  // found and still not be loaded.
  write("/Disc/Broken.bundle/Contents/MacOS/X", "no loadable object");
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    int32_t expected;
  } cases[] = {
      {"three paths", {bundle, "/Applications/T", bundle}, 5},
      {"two paths", {bundle, "/Applications/T"}, 0},
      {"no bundle there", {"/Disc/Missing.bundle", "/Applications/T", "/x"}, 0},
      {"not loadable", {"/Disc/Broken.bundle", "/Applications/T", "/x"}, 0},
  };
  for (const Case& c : cases) {
    // A new object per case keeps the 5 of the first case from showing up as the result of a later
    // one.
    SICustomProcess process;
    process.customProcess(c.paths);
    EXPECT_EQ(process.resultProcess(), c.expected) << c.name;
  }
}

TEST_F(SubItemParts, ReadMeVersionsDecideWhatIsCopied) {
  auto info = [](const char* version) {
    return std::optional<PlistValue>(PlistValue(PlistValue::Dict{{"ReadMeVersion", version}}));
  };
  const std::string id = kReadMeLauncherIdentifier;
  struct Case {
    const char* name;
    std::optional<PlistValue> offered;
    std::optional<PlistValue> installed;  // nullopt: no ReadMeInfo.plist
    bool installedExists;
    std::string installedIdentifier;
    bool expected;
  } cases[] = {
      {"1.2.0 over 1.10", info("1.2.0"), info("1.10"), true, id, false},
      {"2 over a launcher without version", info("2"), std::nullopt, true, id, true},
      {"nothing installed", info("1.0"), std::nullopt, false, id, true},
      {"1.10 over 1.2.0", info("1.10"), info("1.2.0"), true, id, true},
      {"equal", info("1.2"), info("1.2.0.0"), true, id, false},
      {"offered without version", std::nullopt, info("1.0"), true, id, false},
      {"installed is another bundle", info("1.0"), info("9"), true, "com.example.Other", true},
      {"installed with an empty version", info("0.1"), info(""), true, id, true},
      {"installed with an empty ReadMeInfo", info("0.1"), PlistValue(PlistValue::Dict{}), true, id, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = "/Case" + std::to_string(n++);
    std::string offered = launcher(folder + "/New/Read Me.app", id, c.offered);
    std::string installed = folder + "/Installed/Read Me.app";
    // When nothing is installed the path is still passed on, but no bundle exists there.
    if (c.installedExists) launcher(installed, c.installedIdentifier, c.installed);
    EXPECT_EQ(isReadMeInstall(offered, installed), c.expected) << c.name;
  }
}

TEST_F(SubItemParts, ReadMeFolderIsTwoLevelsAboveTheDescription) {
  // Dropping Filter.plist and then Data leaves /SubItems/Filter, to which SubItemReadMe is added.
  PlistValue sub(PlistValue::Dict{{"SubItem", "/SubItems/Filter/Data/Filter.plist"}});
  EXPECT_EQ(getSubItemReadMeFolderPath(sub), "/SubItems/Filter/SubItemReadMe");
}

}  // namespace
}  // namespace ostrand
