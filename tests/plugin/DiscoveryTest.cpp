// Card recognition, volumes and the plug-in's identity.
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Plist.h"
#include "plugin/Tavlo.h"
#include "plugin/Tavlo_Clip.h"
#include "plugin/Tavlo_Factory.h"
#include "plugin/Tavlo_Volume.h"
#include "tests/support/PluginFixture.h"

namespace {

// Adds one plug-in object per test and the bytes of a movie that is accepted as a clip, ready to
// be placed in different folders. The base set-up has to run before movie() is called.
class DiscoveryTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    good = movie(smallHD());
  }
  std::vector<std::string> movies(const radhost::VolumeRef& v) {
    // The cast is to a reference, so a volume of another type throws and fails the test. A null
    // volume must be ruled out by the caller first.
    return dynamic_cast<Tavlo_Volume&>(*v).movPathArray();
  }
  platform::Bytes good;
  Tavlo plugin;
};

TEST_F(DiscoveryTest, RootMoviesComeFirstThenEachDcimFolder) {
  // The movies are written in the reverse of the expected order, so the list cannot be right
  // merely by following creation order.
  clip("DCIM/101KORVD", "KV_0003", good);
  clip("DCIM/100KORVD", "KV_0002", good);
  clip("", "KV_0001", good);
  clip("DCIM", "IN_DCIM", good);                 // directly in DCIM: not looked at
  clip("DCIM/100KORVD/DEEP", "TOO_DEEP", good);  // two levels below: not looked at
  EXPECT_TRUE(plugin.pathIsValidVolume(dir));
  auto volume = plugin.volumeWithPath(dir, nullptr);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->name(), std::filesystem::path(dir).filename().string());
  EXPECT_EQ(movies(volume),
            (std::vector<std::string>{dir + "/KV_0001.MOV", dir + "/DCIM/100KORVD/KV_0002.MOV",
                                      dir + "/DCIM/101KORVD/KV_0003.MOV"}));
  auto clips = plugin.clipsForVolume(volume);
  ASSERT_TRUE(clips);
  ASSERT_EQ(clips->size(), 3u);
  // Index 1 is a movie two folders down, yet its reel name is that of the card and not of its own
  // folder.
  EXPECT_EQ((*clips)[1]->reelName(), volume->name());
  ASSERT_TRUE(volume->icon());
  // A percent sign is the first byte of a PDF or PostScript file, so this checks that the icon
  // holds real data.
  EXPECT_EQ(volume->icon()->bytes[0], '%');
}

TEST_F(DiscoveryTest, OnlyMoviesInTheCameraPlacesCount) {
  struct Case {
    const char* folder;
    const char* name;
    bool volume;
  } cases[] = {{"DCIM/100KORVD", "KV_0001", true},
               {"", "KV_0001", true},
               {"DCIM", "KV_0001", false},
               {"DCIM/100KORVD/SUB", "KV_0001", false},
               {"OTHER/100KORVD", "KV_0001", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
    // The whole card is wiped for each case; a movie left from an accepted place would make the
    // next folder a volume as well.
    std::filesystem::remove_all(dir);
    clip(c.folder, c.name, good);
    EXPECT_EQ(plugin.pathIsValidVolume(dir), c.volume);
    EXPECT_EQ(plugin.volumeWithPath(dir, nullptr) != nullptr, c.volume);
  }
}

TEST_F(DiscoveryTest, LowerCaseMoviesAndInvalidMoviesMakeNoVolume) {
  std::string path = clip("DCIM/100KORVD", "KV_0001", good);
  // The movie itself stays good and in the right folder, so only the lower case extension can
  // cause the refusal: matching is case-sensitive.
  std::filesystem::rename(path, dir + "/DCIM/100KORVD/KV_0001.mov");
  EXPECT_FALSE(plugin.pathIsValidVolume(dir));
  EXPECT_FALSE(plugin.volumeWithPath(dir, nullptr));

  std::filesystem::remove_all(dir);
  auto small = smallHD();
  small.width = 640;
  small.height = 480;
  // Both movies sit where the plug-in looks, but one is too small and the other names an unlisted
  // model. A folder becomes a volume only when at least one movie passes as a clip.
  clip("DCIM/100KORVD", "KV_0001", movie(small));
  cardmaker::ThumbSpec other;
  other.model = "NOT LISTED";
  auto unlisted = smallHD();
  unlisted.model = "NOT LISTED";
  clip("DCIM/100KORVD", "KV_0002", movie(unlisted), cardmaker::ThumbMode::Paired, other);
  EXPECT_FALSE(plugin.pathIsValidVolume(dir));
  EXPECT_FALSE(plugin.volumeWithPath(dir, nullptr));
  // Failed attempts leave nothing behind in the list of remembered volumes.
  EXPECT_FALSE(plugin.invalidVolumesWithErrors(nullptr));
  EXPECT_FALSE(plugin.pathIsValidVolume(std::nullopt));
  EXPECT_FALSE(plugin.volumeWithPath(std::nullopt, nullptr));
  EXPECT_FALSE(plugin.pathIsValidVolume(dir + "/missing"));
}

TEST_F(DiscoveryTest, VolumesAreRememberedAndCopiesHaveNoMovies) {
  clip("DCIM/100KORVD", "KV_0001", good);
  auto first = plugin.volumeWithPath(dir, nullptr);
  auto second = plugin.volumeWithPath(dir, nullptr);
  ASSERT_TRUE(first && second);
  // Each call makes a new volume object, even for the same path, and both are remembered; hence
  // the count of 2 below.
  EXPECT_NE(first, second);
  auto all = plugin.invalidVolumesWithErrors(nullptr);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);

  // A copy keeps the path but not the movie list, so asking for its clips gives nothing, just as a
  // null volume does.
  auto copy = dynamic_cast<Tavlo_Volume&>(*first).copy();
  EXPECT_EQ(copy->path(), first->path());
  EXPECT_TRUE(copy->movPathArray().empty());
  EXPECT_FALSE(plugin.clipsForVolume(copy));
  EXPECT_FALSE(plugin.clipsForVolume(nullptr));

  // Shutting down empties the list of remembered volumes.
  EXPECT_TRUE(plugin.shutdown());
  EXPECT_FALSE(plugin.invalidVolumesWithErrors(nullptr));
}

TEST_F(DiscoveryTest, InvalidVolumesErrorUsesTheHostsText) {
  std::string host = dir + "/Host.app";
  std::filesystem::create_directories(host + "/Contents/Resources/en.lproj");
  platform::PlistValue info;
  info.set("CFBundleIdentifier", "com.example.host");
  info.set("CFBundleVersion", "7.0");
  ASSERT_TRUE(platform::writePlistFile(host + "/Contents/Info.plist", info));
  platform::PlistValue strings;
  // The key is the English sentence itself, and the host's strings file supplies the replacement.
  // The %@ is then filled with the volume's name.
  strings.set("\"%@\" was removed from the network.", "\"%@\" is gone.");
  ASSERT_TRUE(platform::writePlistFile(host + "/Contents/Resources/en.lproj/RAD.strings", strings));
  platform::Bundle::setMainBundlePath(host);

  std::vector<radhost::Error> errors;
  EXPECT_FALSE(plugin.invalidVolumesWithErrors(&errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].domain, "NSFilePathErrorKey");
  // An error is reported even with no volume remembered, and the missing name is then written as
  // (null).
  EXPECT_EQ(errors[0].userInfo.stringFor("NSLocalizedDescriptionKey"), "\"(null)\" is gone.");

  clip("CARD/DCIM/100KORVD", "KV_0001", good);
  ASSERT_TRUE(plugin.volumeWithPath(dir + "/CARD", nullptr));
  auto volumes = plugin.invalidVolumesWithErrors(&errors);
  ASSERT_TRUE(volumes);
  EXPECT_EQ(volumes->size(), 1u);
  // The same vector is passed again and its first entry now names CARD, so the call replaces
  // earlier errors and does not append to them.
  EXPECT_EQ(errors[0].userInfo.stringFor("NSLocalizedDescriptionKey"), "\"CARD\" is gone.");
  // The main bundle path belongs to the whole process and outlives this test, so it is put back
  // for the tests that follow.
  platform::Bundle::setMainBundlePath("");
}

TEST_F(PluginTest, TargetFormatsByHostVersion) {
  struct Case {
    const char* version;
    size_t count;
  } cases[] = {{"6.0.2", 3}, {"7.0", 6}, {"7.0.1", 6}, {"10.0", 3}};
  // One plug-in object serves all the cases, so the host's version must be looked up on each call
  // and not kept from the first.
  Tavlo plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::string host = dir + "/Host" + c.version + ".app";
    std::filesystem::create_directories(host + "/Contents");
    platform::PlistValue info;
    info.set("CFBundleVersion", c.version);
    ASSERT_TRUE(platform::writePlistFile(host + "/Contents/Info.plist", info));
    platform::Bundle::setMainBundlePath(host);
    auto formats = plugin.targetFormats();
    ASSERT_EQ(formats.count(), 1u);
    const auto* entry = formats.at(0);
    EXPECT_EQ(entry->stringFor("name"), "RVX MOVIE");
    EXPECT_EQ(entry->get("preferredTargetFormatIndex")->integer(), 0);
    const auto* codes = entry->get("supportedTargetFormats");
    ASSERT_EQ(codes->count(), c.count);
    // The long and short lists open with different codes but end with the same one. The preferred
    // index of 0 therefore picks a different format depending on the host's version.
    EXPECT_EQ(codes->at(0)->integer(), c.count == 6 ? 0x61703468 : 0x61706368);
    EXPECT_EQ(codes->at(c.count - 1)->integer(), 0x69636F64);
  }
  platform::Bundle::setMainBundlePath("");
}

TEST_F(PluginTest, IdentityComesFromTheBundle) {
  Tavlo_Factory factory;
  auto bundle = platform::Bundle::open(kTavloBundle);
  ASSERT_TRUE(bundle);
  // The id is read from the bundle itself, so the test keeps working if the plug-in is given a new
  // one.
  std::string id = bundle->infoDictionary().get("RADPlugins")->at(0)->stringFor("PluginID");
  radhost::MIORADPlugin* plugin = factory.pluginForID(id);
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->uuid(), id);
  EXPECT_EQ(plugin->name(), "Korvid RVX Movie");
  EXPECT_EQ(plugin->version(), "1.0.0");
  // Asking twice for the same id must return the same object, not a second plug-in.
  EXPECT_EQ(factory.pluginForID(id), plugin);
  EXPECT_FALSE(factory.pluginForID(std::string("not-it")));
  EXPECT_FALSE(factory.pluginForID(std::nullopt));
  EXPECT_FALSE(plugin->additionalVolumes());
  EXPECT_TRUE(plugin->initialize() && plugin->activate() && plugin->deactivate());

  // A bundle without "RADPlugins" answers nothing.
  std::string bare = dir + "/Bare.bundle";
  std::filesystem::create_directories(bare + "/Contents");
  platform::PlistValue info;
  info.set("CFBundleIdentifier", "com.korvid.Tavlo");
  ASSERT_TRUE(platform::writePlistFile(bare + "/Contents/Info.plist", info));
  Tavlo_RIXManager::setPluginBundlePathForTesting(bare);
  // A new plug-in object is made after the bundle path has changed. The identifier in the bare
  // bundle is not enough to give it a name, an id or a version.
  Tavlo without;
  EXPECT_FALSE(without.name());
  EXPECT_FALSE(without.uuid());
  EXPECT_FALSE(without.version());
}

}  // namespace
