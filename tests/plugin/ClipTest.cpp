// Clips built from real camera movies: formats, rates, timecode, sound, ids.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "plugin/GT_Utils.h"
#include "plugin/Tavlo.h"
#include "plugin/Tavlo_Clip.h"
#include "tests/support/PluginFixture.h"

using platform::movie::fourcc;

namespace {

// A volume of nullopt means no card is known, and the clip's reel name is then an empty string.
// With a volume path the reel name is the last part of that path.
std::shared_ptr<Tavlo_Clip> build(const std::string& path, std::optional<std::string> volume = std::nullopt) {
  return Tavlo_Clip::clipWithMovPath(path, volume, nullptr);
}

// A displayFormat of nullopt still expects a clip to be built; it only lacks a format name.
struct FormatCase {
  const char* label;
  int width, height;
  const char* rate;
  uint32_t timeScale;
  std::optional<std::string> displayFormat;
  double shootingRate;
};

class ClipFormat : public PluginTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ClipFormat, DisplayFormatAndRate) {
  const FormatCase& c = GetParam();
  auto spec = smallHD();
  spec.width = c.width;
  spec.height = c.height;
  spec.rate = c.rate;
  spec.videoTimeScale = c.timeScale;
  // The call needs this-> because the variable being declared is also named clip and already hides
  // the fixture's method inside its own initializer.
  auto clip = build(this->clip("", "KV_0001", movie(spec)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->displayFormat(), c.displayFormat);
  // The comparison is exact, so the rate must be the whole nominal number: 30000/1001 is about
  // 29.97 but has to come back as 30.0, while the format name keeps 29.97.
  EXPECT_EQ(clip->shootingRate(), c.shootingRate);
  EXPECT_EQ(clip->mediaDuration(), 2);
}

// Each label becomes the end of a test name, so labels must be unique and hold only letters,
// digits and underscores. The 48 row shows that a rate without a format name does not stop the
// clip from being built.
INSTANTIATE_TEST_SUITE_P(
    Movies, ClipFormat,
    ::testing::Values(FormatCase{"p2997_1080", 1920, 1080, "30000/1001", 0, "1080p29.97", 30.0},
                      FormatCase{"p23976_720", 1280, 720, "24000/1001", 0, "720p23.976", 24.0},
                      FormatCase{"p25_720", 1280, 720, "25", 25000, "720p25", 25.0},
                      FormatCase{"p50_720", 1280, 720, "50", 50000, "720p50", 50.0},
                      FormatCase{"p48_none", 1280, 720, "48", 48000, std::nullopt, 48.0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PluginTest, SmallPicturesAndUnknownModelsAreNotClips) {
  auto small = smallHD();
  small.width = 640;
  small.height = 480;
  EXPECT_FALSE(build(clip("", "SMALL", movie(small))));
  auto unknown = smallHD();
  unknown.model = "OTHER CAMERA";
  // The thumbnail has to carry the unsupported name too. Otherwise it could supply a supported
  // model in place of the movie's, and the refusal would prove nothing.
  cardmaker::ThumbSpec thumb;
  thumb.model = "OTHER CAMERA";
  EXPECT_FALSE(build(clip("", "OTHER", movie(unknown), cardmaker::ThumbMode::Paired, thumb)));
  auto plain = smallHD();
  plain.makerAtoms = false;
  EXPECT_FALSE(build(clip("", "PLAIN", movie(plain))));
  // A paired thumbnail whose size record is one byte off withholds the model.
  EXPECT_FALSE(build(clip("", "UNPAIRED", movie(smallHD()), cardmaker::ThumbMode::Unpaired)));
}

TEST_F(PluginTest, CleanApertureDecidesThePictureHeight) {
  auto spec = smallHD();
  // The stored picture is 736 lines high but the clean aperture shows 720, and both the rectangle
  // and the format name must follow the aperture.
  spec.height = 736;
  spec.cleanAperture = std::make_pair(1280u, 720u);
  auto clip = build(this->clip("", "KV_0001", movie(spec)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->movieRect().second, 720.0f);
  EXPECT_EQ(clip->displayFormat(), "720p29.97");
  // A 700 line aperture is below the 720 minimum, so the movie is refused although its 736 stored
  // lines would pass.
  spec.cleanAperture = std::make_pair(1280u, 700u);
  EXPECT_FALSE(build(this->clip("", "KV_0002", movie(spec))));
}

struct TimecodeCase {
  const char* label;
  const char* rate;
  uint32_t timeScale;
  const char* timecode;
  // When set, the timecode counts at half the picture rate, so its frame number is doubled:
  // 10:00:00:12 counted at 25 becomes 10:00:00:24 at 50.
  bool halfRate;
  const char* mediaStart;
  bool dropFrame;
};

class ClipTimecode : public PluginTest, public ::testing::WithParamInterface<TimecodeCase> {};

TEST_P(ClipTimecode, StartTimecode) {
  const TimecodeCase& c = GetParam();
  auto spec = smallHD();
  spec.rate = c.rate;
  spec.videoTimeScale = c.timeScale;
  spec.timecode = c.timecode;
  spec.halfRateTimecode = c.halfRate;
  // The two rows named no_timecode expect this clock time with frame 00 as their start, and the
  // other rows must ignore it. The 29.97 one reports drop frame yet is written with a colon before
  // the frames.
  spec.creationTime = "2026-12-18T14:03:27Z";
  auto clip = build(this->clip("", "KV_0001", movie(spec)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->mediaStart(), c.mediaStart);
  EXPECT_EQ(clip->isDropFrame(), c.dropFrame);
}

// In p5994_later, 00:01:00;02 is the first label of its minute at 29.97, since ;00 and ;01 are
// skipped. That is frame 1800, or frame 3600 at the doubled rate, where four labels are skipped
// and the result is 00:01:00;04.
INSTANTIATE_TEST_SUITE_P(
    Movies, ClipTimecode,
    ::testing::Values(
        TimecodeCase{"p5994_dropframe", "60000/1001", 60000, "01:00:00;00", true, "01:00:00;00", true},
        TimecodeCase{"p5994_later", "60000/1001", 60000, "00:01:00;02", true, "00:01:00;04", true},
        TimecodeCase{"p50_half_rate", "50", 50000, "10:00:00:12", true, "10:00:00:24", false},
        TimecodeCase{"p25_own_rate", "25", 25000, "10:00:00:12", false, "10:00:00:12", false},
        TimecodeCase{"p2997_no_timecode", "30000/1001", 0, "", false, "14:03:27:00", true},
        TimecodeCase{"p25_no_timecode", "25", 25000, "", false, "14:03:27:00", false}),
    [](const auto& info) { return std::string(info.param.label); });

// Labels 0 to 3 are skipped at the start of each minute except every tenth. Ten minutes therefore
// hold 3600 + 9 * 3596 = 35964 frames and an hour six times that, 215784. Count 3655 lies 55
// frames into minute one, so it gets label 55 + 4 = 59.
TEST(Convert60FPSDropFrame, Table) {
  struct Row {
    uint32_t count;
    uint8_t h, m, s, f;
  } rows[] = {{0, 0, 0, 0, 0},    {3599, 0, 0, 59, 59}, {3600, 0, 1, 0, 4},   {3655, 0, 1, 0, 59},
              {3656, 0, 1, 1, 0}, {35964, 0, 10, 0, 0}, {215784, 1, 0, 0, 0}, {215784 + 35963, 1, 9, 59, 59}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count);
    // 99 is no value that a row expects, so an output left unwritten shows up as a failure.
    uint8_t h = 99, m = 99, s = 99, f = 99;
    ASSERT_EQ(convert60FPSDropFrameTimecode(r.count, &h, &m, &s, &f), 1);
    EXPECT_EQ(h, r.h);
    EXPECT_EQ(m, r.m);
    EXPECT_EQ(s, r.s);
    EXPECT_EQ(f, r.f);
  }
  uint8_t h = 7;
  // This count is exactly 256 hours, one more than a uint8_t can hold. The call must return 0 and
  // leave h as it was.
  EXPECT_EQ(convert60FPSDropFrameTimecode(215784u * 256, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(h, 7);
  // Null outputs are allowed: a count in range still succeeds.
  EXPECT_EQ(convert60FPSDropFrameTimecode(3600, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(PluginTest, SoundPropertiesWithAndWithoutSound) {
  auto withSound = smallHD();
  withSound.audioChannels = 2;
  auto clip = build(this->clip("", "SOUND", movie(withSound)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->sampleRate(), 48000u);
  EXPECT_EQ(clip->bitsPerSample(), 16u);
  EXPECT_EQ(clip->numberOfAudioChannels(), 2u);
  ASSERT_TRUE(clip->audioStreamBasicDescription());
  EXPECT_EQ(clip->audioStreamBasicDescription()->mFormatID, fourcc("lpcm"));
  uint32_t size = 0;
  EXPECT_TRUE(clip->audioChannelLayout(&size));
  // 12 bytes are the three 32-bit fields that open a Core Audio channel layout, with no channel
  // descriptions after them.
  EXPECT_EQ(size, 12u);

  auto silent = build(this->clip("", "SILENT", movie(smallHD())));
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->sampleRate(), 0u);
  EXPECT_EQ(silent->bitsPerSample(), 0u);
  EXPECT_EQ(silent->numberOfAudioChannels(), 0u);
  EXPECT_FALSE(silent->audioStreamBasicDescription());
  // The odd starting value proves that the two failing calls below leave the caller's size alone.
  size = 1234;
  EXPECT_FALSE(silent->audioChannelLayout(&size));
  EXPECT_FALSE(silent->audioMagicCookie(&size));
  EXPECT_EQ(size, 1234u);
}

TEST_F(PluginTest, ClipIDGroups) {
  auto spec = smallHD();
  spec.userData = {{fourcc("KVCV"), {'1'}}, {fourcc("KVMN"), {'K', 'V', '-', '1', 0}}};
  // With no thumbnail, the model can only come from the movie's own data.
  std::string path = clip("", "KV_0001", movie(spec), cardmaker::ThumbMode::None);
  // Camera movies on cards larger than 4 GiB contribute their low 32 bits.
  ASSERT_EQ(::truncate(path.c_str(), 5000000000LL), 0);
  auto clip = build(path);
  ASSERT_TRUE(clip);
  EXPECT_FALSE(clip->firmwareVersion());
  std::string id = clip->clipID();
  // Four groups of eight hex digits and three separators make 35 characters, so the groups start
  // at 0, 9, 18 and 27.
  ASSERT_EQ(id.size(), 35u);
  EXPECT_EQ(id.substr(9, 8), "00000000");
  EXPECT_EQ(id.substr(18, 8), "6B253D2F");  // 2026-12-18 14:03:27 as seconds since 1970
  // 5000000000 - 4294967296 = 705032704, which is 2A05F200 in hex. The data size below keeps the
  // full value.
  EXPECT_EQ(id.substr(27, 8), "2A05F200");
  EXPECT_EQ(clip->videoDataSize(), 5000000000.0);
  EXPECT_EQ(clip->valueForKey("tavlo_clipID")->string()[0], id);
}

TEST_F(PluginTest, PropertiesReadFromTheCamera) {
  auto spec = smallHD();
  std::string path = clip("DCIM/100KORVD", "KV_0001", movie(spec));
  auto clip = build(path, dir);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->name(), "KV_0001");
  EXPECT_EQ(clip->reelName(), std::filesystem::path(dir).filename().string());
  EXPECT_EQ(build(path)->reelName(), "");
  EXPECT_EQ(clip->deviceModelName(), "KV-1");
  EXPECT_EQ(clip->deviceSerialNumber(), "KV0012345");
  EXPECT_EQ(clip->creationDate()->secondsSince1970, 1797602607.0);
  ASSERT_TRUE(clip->posterFrame());
  EXPECT_EQ(clip->posterFrame()->bytes[0], 0xFF);
  const std::pair<const char*, const char*> keyed[] = {
      {"tavlo_Av", "F2.8"},           {"tavlo_Tv", "1/50"},
      {"tavlo_ISO", "400"},           {"tavlo_LensName", "KV 24-70mm f/2.8"},
      {"tavlo_FocalLength", "50 mm"}, {"tavlo_LookPreset", "Standard"},
      {"tavlo_WhiteBalance", "Auto"}, {"tavlo_srcFileName", "KV_0001.MOV"}};
  for (const auto& [key, value] : keyed) {
    SCOPED_TRACE(key);
    auto v = clip->valueForKey(key);
    ASSERT_TRUE(v && v->string());
    EXPECT_EQ(*v->string(), value);
  }
  auto props = clip->extendedProperties();
  // The count and the first and last entries are all fixed, so adding or reordering extended
  // properties breaks this test.
  ASSERT_EQ(props.count(), 7u);
  EXPECT_EQ(props.at(0)->stringFor("identifier"), "tavlo_Av");
  EXPECT_EQ(props.at(6)->stringFor("name"), "White Balance");
  EXPECT_EQ(clip->ingestSourceFiles().at(0)->at(0)->stringFor("MediaSetPath"), path);
}

TEST_F(PluginTest, PreviewMovieCarriesADisabledTimecodeTrack) {
  auto spec = smallHD();
  std::string path = clip("", "KV_0001", movie(spec));
  // The movie does not lie under REEL7, so the source name checked below can only come from the
  // volume path passed here.
  auto clip = build(path, dir + "/REEL7");
  ASSERT_TRUE(clip);
  auto preview = clip->previewMovie();
  ASSERT_TRUE(preview);
  const auto* tc = preview->firstTrack(fourcc("tmcd"));
  ASSERT_TRUE(tc);
  EXPECT_FALSE(tc->enabled());
  EXPECT_EQ(tc->media.description->dataFormat, fourcc("tc64"));
  EXPECT_EQ(tc->media.description->timecode->sourceName, "REEL7");
  auto at = tc->media.timecodeAtTime(0);
  ASSERT_TRUE(at);
  EXPECT_EQ(platform::movie::timecodeToString(at->definition, at->record), "14:03:27;00");
  const auto* video = preview->firstTrack(fourcc("vide"));
  // The video track must point at the timecode track by its id; without that reference a reader
  // cannot tell which track the timecode belongs to.
  ASSERT_EQ(video->references.size(), 1u);
  EXPECT_EQ(video->references[0].trackIDs[0], tc->id);
  // The clip keeps its own copy enabled; each preview is a fresh copy.
  auto again = clip->previewMovie();
  EXPECT_NE(again.get(), preview.get());
  EXPECT_FALSE(again->firstTrack(fourcc("tmcd"))->enabled());
}

}  // namespace

namespace {

TEST_F(PluginTest, ClipsAreBuiltOnSeveralThreadsAtOnce) {
  std::vector<std::string> paths;
  // All four movies share the same bytes, so the ISO can differ only through the thumbnails: 400
  // for even indexes and 800 for odd ones.
  auto bytes = movie(smallHD());
  cardmaker::ThumbSpec pro;
  pro.model = "KV-2 PRO";
  pro.iso = 800;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(clip("DCIM/100KORVD", "KV_000" + std::to_string(i), bytes, cardmaker::ThumbMode::Paired,
                         i % 2 ? pro : cardmaker::ThumbSpec{}));
  }
  // The vector gets its full size before the threads start. Each thread then writes only its own
  // element, nothing is reallocated, and no lock is needed.
  std::vector<std::optional<std::string>> iso(paths.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < paths.size(); ++i) {
    // The index is captured by value because the loop changes i while the threads run.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        auto clip = Tavlo_Clip::clipWithMovPath(paths[i], std::nullopt, nullptr);
        iso[i] = clip ? clip->tavlo_ISO() : std::nullopt;
      }
    });
  }
  // The results may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(iso[i], i % 2 ? "800" : "400") << i;
}

}  // namespace
