// The timecode an ingest session stamps into each delivered record.
#include "platform/movie/Movie.h"
#include "plugin/IngestTimecode.h"
#include "tests/support/PluginFixture.h"

using namespace platform::movie;

namespace {

struct Stamp {
  uint32_t frame, fps;
  uint8_t dropFrame;
};

struct DeliveryCase {
  const char* label;
  const char* rate;
  uint32_t timeScale;
  const char* timecode;
  bool halfRate;
  bool sixtyDropFrame, temporary;  // the mode prepare chooses
  Stamp first;                     // the first frame's stamp; each next frame counts one more
};

class IngestTimecodeTest : public PluginTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(IngestTimecodeTest, StampsEveryFrame) {
  const DeliveryCase& c = GetParam();
  ::setenv("TMPDIR", dir.c_str(), 1);
  auto spec = smallHD();
  spec.frames = 3;
  spec.rate = c.rate;
  spec.videoTimeScale = c.timeScale;
  spec.timecode = c.timecode;
  spec.halfRateTimecode = c.halfRate;
  std::string path = clip("", "KV_0001", movie(spec));
  auto opened = Movie::open(path);
  ASSERT_TRUE(opened) << opened.error();
  Movie movie = std::move(opened.value());

  IngestTimecode timecode;
  // The clip's recording date: 14:03:27 in the (UTC) local zone.
  timecode.prepare(movie, path, radhost::Date{1797602607.0});
  EXPECT_EQ(timecode.sixtyFPSDropFrame(), c.sixtyDropFrame);
  EXPECT_EQ(timecode.tempMovie() != nullptr, c.temporary);
  ASSERT_TRUE(movie.firstTrack(fourcc("tmcd")));

  const Media& video = movie.firstTrack(fourcc("vide"))->media;
  int64_t perFrame = video.decodeDuration() / video.sampleCount();
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    MIORADPlugInMediaSpecifier record{};
    int64_t t = video.displayStartTime() + k * perFrame;
    ASSERT_TRUE(timecode.fill(record, movie, t, perFrame));
    EXPECT_EQ(record.mTimecodePresent, 1);
    EXPECT_EQ(record.mTimecodeFrameNumber, c.first.frame + k);
    EXPECT_EQ(record.mTimecodeFramesPerSecond, c.first.fps);
    EXPECT_EQ(record.mTimecodeDropFrame, c.first.dropFrame);
    EXPECT_EQ(record.mVideoTimeScale, static_cast<int32_t>(video.timeScale));
    EXPECT_EQ(record.mAudioTimeScale, record.mVideoTimeScale);
  }
  std::string temp = timecode.tempMovie() ? timecode.tempMovie()->path() : "";
  timecode.reset();
  EXPECT_FALSE(timecode.firstFrameTimecodeValueValid());
  if (!temp.empty()) {
    EXPECT_FALSE(std::filesystem::exists(temp));
  }
  ::unsetenv("TMPDIR");
}

const TimecodeDefinition kDF30{kTCDropFrame, 30000, 1001, 30};

INSTANTIATE_TEST_SUITE_P(
    Movies, IngestTimecodeTest,
    ::testing::Values(
        // 01:00:00;00 at half rate is 107892; the delivered 60 fps count doubles it.
        DeliveryCase{
            "p5994_dropframe", "60000/1001", 60000, "01:00:00;00", true, true, false, {215784, 60, 1}},
        // 10:00:00:12 at 25 fps becomes 10:00:00:24 at 50 fps in the temporary track.
        DeliveryCase{
            "p50_half_rate", "50", 50000, "10:00:00:12", true, false, true, {36000 * 50 + 24, 50, 0}},
        // A 25 fps movie's own track is read as it is.
        DeliveryCase{
            "p25_own_rate", "25", 25000, "10:00:00:12", false, false, false, {36000 * 25 + 12, 25, 0}},
        // Without a track: one made from 14:03:27, drop frame at 30 frames a second.
        DeliveryCase{
            "p2997_added",
            "30000/1001",
            30000,
            "",
            false,
            false,
            false,
            {static_cast<uint32_t>(timecodeToFrameNumber(kDF30, TimecodeRecord{14, 3, 27, 0})), 30, 1}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PluginTest, AnUnreadableOwnTrackEndsTheMedia) {
  auto spec = smallHD();
  spec.rate = "25";
  spec.videoTimeScale = 25000;
  spec.timecode = "10:00:00:00";
  auto opened = Movie::open(clip("", "KV_0001", movie(spec)));
  ASSERT_TRUE(opened);
  IngestTimecode timecode;
  timecode.prepare(*opened, dir + "/KV_0001.MOV", std::nullopt);
  MIORADPlugInMediaSpecifier record{};
  EXPECT_FALSE(timecode.fill(record, *opened, -5000, 1000));
  EXPECT_EQ(record.mTimecodePresent, 0);
}

}  // namespace
