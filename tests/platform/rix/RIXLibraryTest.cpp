// The image library bundle, loaded and bound by name as the plug-in does.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/rix/CameraSettings.h"
#include "platform/rix/RIX.h"
#include "tools/cardmaker/MovieFixture.h"

namespace {

// Declares a local pointer with the function's own name and the type from the header, so calls
// read like direct ones. The leading :: is needed because the new local already hides the function
// inside its own initialiser. A variable called bundle must be in scope.
#define RIX_BIND(name) auto name = reinterpret_cast<decltype(&::name)>(bundle->symbol(#name))

class RIXLibraryTest : public ::testing::Test {
 protected:
  // Opens and loads the bundle anew for each test. The null check has to come first, as the lines
  // after it use the bundle.
  void SetUp() override {
    bundle = platform::Bundle::open(OSTRAND_BINARY_DIR "/platform/rix/korvidRIX.bundle");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->identifier(), "com.korvid.korvidRIX");
    ASSERT_TRUE(bundle->load()) << bundle->loadError();
    // Named after the running test, since the clips of different tests share the name KV_0001.
    dir = ::testing::TempDir() + "/rix-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
  }

  // A small camera movie with a thumbnail (or an embedded one).
  void makeClip(cardmaker::ThumbMode mode, bool embed = false) {
    cardmaker::MovieSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.audioChannels = 0;
    spec.frames = 2;
    if (embed) {
      // Works on a copy, so the embedded thumbnail names another model than the one beside the
      // movie, and a test can tell which of them was read.
      cardmaker::ThumbSpec t = thumb;
      t.model = "KV-EMBED";
      auto jpeg = cardmaker::makeThumbnail(t);
      // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
      // checks.
      ASSERT_TRUE(jpeg);
      spec.embeddedThumbnail = *jpeg;
    }
    auto movie = cardmaker::makeMovieBytes(spec);
    ASSERT_TRUE(movie) << movie.error();
    // Kept for the test that reads the size back as a property.
    movieSize = movie->size();
    ASSERT_TRUE(cardmaker::makeClip(dir, "KV_0001", *movie, thumb, mode));
  }

  // Gets one property as text the long way round: it marks only that property in a show setting,
  // starts a session with it, and takes the first string the session gives. The result is empty
  // when no index yields one.
  std::optional<std::string> text(uint32_t image, uint32_t id) {
    RIX_BIND(RIX_CreatePropStrShowSettingObject);
    RIX_BIND(RIX_GetCurrentPropStrShowSetting);
    RIX_BIND(RIX_ModifyPropStrShowSetting);
    RIX_BIND(RIX_StartPropStrGettingSession);
    RIX_BIND(RIX_GetPropertyString);
    RIX_BIND(RIX_EndPropStrGettingSession);
    RIX_BIND(RIX_DisposePropStrShowSettingObject);
    uint32_t setting = 0;
    EXPECT_EQ(RIX_CreatePropStrShowSettingObject(0, &setting), 0);
    std::vector<RIX_PropShowEntry> list(250);
    // Goes in as the room in the list and is used afterwards as the number of entries to go
    // through.
    uint32_t count = 250;
    EXPECT_EQ(RIX_GetCurrentPropStrShowSetting(0, &count, list.data()), 0);
    for (uint32_t i = 0; i < count; ++i) list[i].show = list[i].propertyID == id;
    RIX_ModifyPropStrShowSetting(setting, count, list.data());
    uint32_t first = 0, last = 0;
    uint8_t record[36] = {};
    RIX_StartPropStrGettingSession(0, image, setting, record, &first, &last);
    std::optional<std::string> out;
    // The range includes last. When both ends stay 0 the loop still tries index 0, so a property
    // that is not there also depends on RIX_GetPropertyString returning an error.
    for (uint32_t i = first; i <= last && last >= first; ++i) {
      char a[512], b[512], c[512];
      uint32_t pid = 0;
      if (RIX_GetPropertyString(0, i, &pid, a, b, c) == 0) {
        // The third text, when not empty, is added after a space, so a value of 50 with mm would
        // read 50 mm.
        out = std::string(b) + (c[0] ? std::string(" ") + c : "");
        break;
      }
    }
    RIX_EndPropStrGettingSession();
    RIX_DisposePropStrShowSettingObject(setting);
    return out;
  }

  // Ignores the status and returns 0 if no image was set, so callers check the handle.
  uint32_t create(bool withThumb = true) {
    RIX_BIND(RIX_CreateImageObjectFromFile);
    // Named strings, because the file references keep only their character pointers, which must
    // stay valid through the call.
    std::string mov = dir + "/KV_0001.MOV", thm = dir + "/KV_0001.THM";
    RIX_FileRef movieRef{mov.c_str()}, thumbRef{thm.c_str()};
    uint32_t image = 0;
    RIX_CreateImageObjectFromFile(&movieRef, withThumb ? &thumbRef : nullptr, &image);
    return image;
  }

  std::shared_ptr<platform::Bundle> bundle;
  std::string dir;
  cardmaker::ThumbSpec thumb;
  size_t movieSize = 0;
};

// The expected texts are the defaults of ThumbSpec, as makeClip passes the fixture's thumb
// unchanged.
TEST_F(RIXLibraryTest, ReadsCameraSettingsFromTheThumbnail) {
  makeClip(cardmaker::ThumbMode::Paired);
  uint32_t image = create();
  ASSERT_NE(image, 0u);
  const std::pair<uint32_t, const char*> expected[] = {{RIX_PROP_MODEL, "KV-1"},
                                                       {RIX_PROP_SHUTTER, "1/50"},
                                                       {RIX_PROP_APERTURE, "F2.8"},
                                                       {RIX_PROP_ISO, "400"},
                                                       {RIX_PROP_LENS, "KV 24-70mm f/2.8"},
                                                       {RIX_PROP_FOCAL_LENGTH, "50 mm"},
                                                       {RIX_PROP_WHITE_BALANCE, "Auto"},
                                                       {RIX_PROP_SERIAL, "KV0012345"},
                                                       {RIX_PROP_PRESET, "Standard"},
                                                       {RIX_PROP_FIRMWARE, "1.0.2"}};
  for (const auto& [id, value] : expected) {
    SCOPED_TRACE(id);
    EXPECT_EQ(text(image, id), value);
  }
  // An id that no property has gives no text, which also shows that text does not return just
  // anything it finds.
  EXPECT_EQ(text(image, 4242), std::nullopt);

  RIX_BIND(RIX_GetProperty);
  uint8_t value[10] = {};
  // The value takes ten bytes, with the 32-bit number in the last four, from offset 6. A size of 4
  // is too small and must be refused.
  uint32_t size = 10;
  ASSERT_EQ(RIX_GetProperty(image, RIX_PROP_MOVIE_SIZE, &size, value), 0);
  uint32_t number;
  std::memcpy(&number, value + 6, 4);
  EXPECT_EQ(number, movieSize);
  size = 4;
  EXPECT_NE(RIX_GetProperty(image, RIX_PROP_MOVIE_SIZE, &size, value), 0);

  RIX_BIND(RIX_Parse);
  uint8_t r48[48] = {}, r80[80] = {}, r54[54] = {}, r72[72] = {}, r20[20] = {};
  ASSERT_EQ(RIX_Parse(image, r48, r80, r54, r72, r20, 0, 0, 0, 0), 0);
  uint32_t seconds;
  std::memcpy(&seconds, r72, 4);
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026. The fields are
  // local time, and -1 leaves daylight saving for mktime to work out.
  tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 18, tm.tm_hour = 14, tm.tm_min = 3, tm.tm_sec = 27,
  tm.tm_isdst = -1;
  EXPECT_EQ(seconds, static_cast<uint32_t>(std::mktime(&tm)));

  RIX_BIND(RIX_DisposeImageObject);
  EXPECT_EQ(RIX_DisposeImageObject(image), 0);
  // The handle is gone after the first call, so a second one must report an error.
  EXPECT_NE(RIX_DisposeImageObject(image), 0);
}

TEST_F(RIXLibraryTest, DevelopsTheThumbnailFromTheFileOrTheMovie) {
  makeClip(cardmaker::ThumbMode::None, /*embed=*/true);
  RIX_BIND(RIX_CreatePslBuffStream);
  RIX_BIND(RIX_Develop);
  RIX_BIND(RIX_GetBufferStreamPtr);
  RIX_BIND(RIX_DisposePslStream);
  // With no thumbnail reference passed, the model read below can come only from the picture inside
  // the movie.
  uint32_t image = create(/*withThumb=*/false);
  ASSERT_NE(image, 0u);
  EXPECT_EQ(text(image, RIX_PROP_MODEL), "KV-EMBED");
  RIX_Stream stream = nullptr;
  ASSERT_EQ(RIX_CreatePslBuffStream(0xA00000, 0xA00000, nullptr, &stream), 0);
  ASSERT_EQ(RIX_Develop(image, 7, 2, nullptr, stream), 0);
  void* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(RIX_GetBufferStreamPtr(stream, &data, &size), 0);
  ASSERT_GT(size, 4u);
  // FF D8 is the marker that starts a JPEG. The data is looked at before the stream that handed it
  // out is disposed of.
  EXPECT_EQ(static_cast<uint8_t*>(data)[0], 0xFF);
  EXPECT_EQ(static_cast<uint8_t*>(data)[1], 0xD8);
  // The same call with 3 in place of 7 must fail.
  EXPECT_NE(RIX_Develop(image, 3, 2, nullptr, stream), 0);
  EXPECT_EQ(RIX_DisposePslStream(stream), 0);
}

TEST_F(RIXLibraryTest, MissingFilesGiveNoImageObject) {
  RIX_BIND(RIX_CreateImageObjectFromFile);
  RIX_FileRef missing{"/nonexistent/KV.MOV"};
  // Starts at a value other than 0, so the check below proves that the failed call cleared it.
  uint32_t image = 77;
  EXPECT_NE(RIX_CreateImageObjectFromFile(&missing, nullptr, &image), 0);
  EXPECT_EQ(image, 0u);
  EXPECT_NE(RIX_CreateImageObjectFromFile(nullptr, nullptr, &image), 0);
}

TEST(CameraSettings, GarbageAndForeignJpegsGiveNothingOrNoSettings) {
  EXPECT_FALSE(platform::rix::readCameraSettings({}));
  // A JPEG start and an APP1 marker, cut off after the first of the two length bytes.
  EXPECT_FALSE(platform::rix::readCameraSettings({0xFF, 0xD8, 0xFF, 0xE1, 0x00}));
  cardmaker::ThumbSpec spec;
  // Longer than a single byte can count, so a length cut to eight bits would show as 44 instead of
  // 300.
  spec.preset = std::string(300, 'p');
  auto jpeg = cardmaker::makeThumbnail(spec);
  ASSERT_TRUE(jpeg);
  auto settings = platform::rix::readCameraSettings(*jpeg);
  ASSERT_TRUE(settings);
  // This thumbnail was made without a movie, so there is no size to find.
  EXPECT_FALSE(settings->movieSize);
  EXPECT_EQ(settings->texts[RIX_PROP_PRESET].value.size(), 300u);
}

}  // namespace
