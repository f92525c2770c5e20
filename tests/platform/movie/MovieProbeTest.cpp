// The movie reader against ffprobe on movies the ffmpeg command line wrote.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/movie/Movie.h"
#include "tools/cardmaker/MovieFixture.h"
#include "tools/cardmaker/Subprocess.h"

using namespace platform::movie;

namespace {

// One row of the parameterised test. The label becomes both part of the movie's file name and the
// test's name, so it must be unique and hold just letters, digits and underscores. An empty
// timecode asks for a movie without a timecode track.
struct ProbeCase {
  const char* label;
  int width, height;
  const char* rate;
  bool bframes;
  int channels;
  const char* timecode;
  uint32_t timeScale;
};

// The status check is an EXPECT because ASSERT cannot be used in a function that returns a value.
// After a failed run the parse still happens, and it throws if ffprobe printed nothing, which
// fails the calling test.
nlohmann::json probe(const std::string& path, const std::string& what) {
  auto run = cardmaker::runProgram({"ffprobe", "-v", "error", "-of", "json", what, path});
  EXPECT_EQ(run.status, 0) << run.errors;
  return nlohmann::json::parse(run.output);
}

class MovieProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// Writes a four-frame movie from the row, opens it with the reader and compares it with ffprobe
// twice: track by track first, then packet by packet for the video.
TEST_P(MovieProbeTest, AgreesWithFfprobe) {
  const ProbeCase& c = GetParam();
  cardmaker::MovieSpec spec;
  spec.width = c.width;
  spec.height = c.height;
  spec.rate = c.rate;
  spec.bframes = c.bframes;
  spec.audioChannels = c.channels;
  spec.timecode = c.timecode;
  spec.videoTimeScale = c.timeScale;
  spec.frames = 4;
  std::string path = ::testing::TempDir() + "/probe-" + c.label + ".MOV";
  ASSERT_TRUE(cardmaker::makeMovie(spec, path));

  auto movie = Movie::open(path);
  ASSERT_TRUE(movie) << movie.error();
  auto streams = probe(path, "-show_streams")["streams"];
  // Streams and tracks are paired by index below, so unequal counts must stop the test before
  // tracks[i] could run past the end.
  ASSERT_EQ(streams.size(), movie->tracks.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    const auto& s = streams[i];
    const Track& t = movie->tracks[i];
    SCOPED_TRACE(s["codec_type"].get<std::string>());
    // ffprobe gives nb_frames as a JSON string, hence the stoul, while duration_ts is a number
    // counted in the stream's time base and compares with media time directly.
    EXPECT_EQ(std::stoul(s["nb_frames"].get<std::string>()), t.media.sampleCount());
    EXPECT_EQ(s["time_base"].get<std::string>(), "1/" + std::to_string(t.media.timeScale));
    EXPECT_EQ(s["duration_ts"].get<int64_t>(), t.media.displayDuration());
    // ffprobe copies the timecode tag to a video stream that refers to the timecode track, so the
    // tag alone does not tell which track can answer timecodeAtTime.
    if (s.contains("tags") && s["tags"].contains("timecode") && t.kind() == fourcc("tmcd")) {
      auto at = t.media.timecodeAtTime(0);
      ASSERT_TRUE(at) << at.error();
      EXPECT_EQ(timecodeToString(at->definition, at->record), s["tags"]["timecode"].get<std::string>());
    }
  }
  const Track* video = movie->firstTrack(fourcc("vide"));
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(video->media.description && video->media.description->video);
  EXPECT_EQ(video->media.description->video->width, c.width);
  EXPECT_EQ(video->media.description->video->height, c.height);
  EXPECT_FALSE(video->media.description->video->avcC.empty());
  ASSERT_TRUE(video->media.description->video->color);
  EXPECT_EQ(video->media.description->video->color->matrix, 1);
  // B-frames are stored ahead of pictures they follow on screen, so display times differ from
  // decode times just in the rows that ask for them.
  EXPECT_EQ(c.bframes, video->media.samples.hasDisplayOffsets());
  // An empty timecode has the terminator as its first character, so the left side is true only for
  // rows with a timecode; the track must exist in those rows and be absent in the others.
  EXPECT_EQ(c.timecode[0] != 0, movie->firstTrack(fourcc("tmcd")) != nullptr);

  // Packet by packet: ffprobe shifts times by the edit list's media time.
  int64_t shift = video->edits.empty() ? 0 : video->edits[0].mediaTime;
  auto packets = probe(path, "-show_packets")["packets"];
  uint32_t n = 0;
  for (const auto& p : packets) {
    // The packets are compared with the video track found above, so this relies on the video being
    // stream 0 of the fixture.
    if (p["stream_index"].get<size_t>() != 0) continue;
    // Sample numbers start at 1, so the count goes up before it is used.
    ++n;
    SCOPED_TRACE(n);
    // With an edit that starts at media time 1000, a packet ffprobe reports at -1000 has decode
    // time 0, so the shift is added to ffprobe's side.
    EXPECT_EQ(p["dts"].get<int64_t>() + shift, *video->media.samples.decodeTime(n));
    EXPECT_EQ(p["pts"].get<int64_t>() + shift, *video->media.samples.displayTime(n));
    EXPECT_EQ(std::stoul(p["size"].get<std::string>()), video->media.samples.sampleSize(n));
    // The first character of ffprobe's flags is K for a key frame, which must be a sync sample
    // here.
    EXPECT_EQ(p["flags"].get<std::string>()[0] == 'K', video->media.samples.isSync(n));
    auto bytes = video->media.sampleBytes(n);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), video->media.samples.sampleSize(n));
  }
  // Without this check a short or empty packet list would pass, as the loop compares only what it
  // is given.
  EXPECT_EQ(n, video->media.sampleCount());
}

// The rows mix whole and 1001-based rates, no sound, one and two channels, and timecodes with and
// without drop frame, the semicolon marking the latter.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, MovieProbeTest,
    ::testing::Values(ProbeCase{"p2997_bframes_sound", 320, 240, "30000/1001", true, 2, "", 0},
                      ProbeCase{"p23976_tc", 320, 240, "24000/1001", false, 0, "10:00:00:00", 0},
                      ProbeCase{"p25_default_scale", 320, 240, "25", false, 1, "", 0},
                      ProbeCase{"p50_tc", 320, 240, "50", false, 0, "10:00:00:12", 50000},
                      ProbeCase{"p5994_df", 320, 240, "60000/1001", true, 2, "01:00:00;00", 60000}),
    [](const auto& info) { return std::string(info.param.label); });

// Leaves the sound settings of MovieSpec alone, so the expected 48000 Hz, two channels and 16 bits
// rest on its defaults. A change there breaks this test.
TEST(MovieSound, ReadsPcmRunsAndDescription) {
  cardmaker::MovieSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.rate = "25";
  spec.frames = 5;
  std::string path = ::testing::TempDir() + "/sound.MOV";
  ASSERT_TRUE(cardmaker::makeMovie(spec, path));
  auto movie = Movie::open(path);
  ASSERT_TRUE(movie) << movie.error();
  const Track* sound = movie->firstTrack(fourcc("soun"));
  ASSERT_NE(sound, nullptr);
  auto asbd = sound->media.description->sound->streamDescription();
  ASSERT_TRUE(asbd);
  EXPECT_EQ(asbd->mSampleRate, 48000.0);
  EXPECT_EQ(asbd->mFormatID, fourcc("lpcm"));
  EXPECT_EQ(asbd->mChannelsPerFrame, 2u);
  EXPECT_EQ(asbd->mBitsPerChannel, 16u);
  // Two channels of 16 bits make 2 * 2 = 4 bytes a frame, the factor used in the byte counts
  // below.
  EXPECT_EQ(asbd->mBytesPerFrame, 4u);
  EXPECT_FALSE(asbd->mFormatFlags & kAudioFormatFlagIsBigEndian);
  platform::Bytes layout = sound->media.description->sound->channelLayout();
  // A layout with a tag and no channel descriptions is three 32-bit fields, 12 bytes, with the tag
  // first.
  ASSERT_EQ(layout.size(), 12u);
  uint32_t tag;
  std::memcpy(&tag, layout.data(), 4);
  EXPECT_EQ(tag, kAudioChannelLayoutTag_Stereo);  // from the movie's 'chan'
  EXPECT_FALSE(sound->media.description->sound->channelLayoutAtom.empty());

  // One frame lasts one time unit, so time 1000 is also frame 1000, and 1920 frames give 7680
  // bytes.
  auto run = sound->media.soundFrames(1000, 1920);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->startTime, 1000);
  EXPECT_EQ(run->frames, 1920u);
  EXPECT_EQ(run->frameDuration, 1u);
  EXPECT_EQ(run->bytes.size(), 1920u * 4);
  // The run's bytes are the file's bytes at that point.
  auto ffmpeg =
      cardmaker::runProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"});
  ASSERT_EQ(ffmpeg.status, 0);
  // The comparison starts at frame 1000, byte 1000 * 4 = 4000, so ffmpeg must have written at
  // least 2920 frames or memcmp would read past its output.
  ASSERT_GE(ffmpeg.output.size(), (1000u + 1920u) * 4);
  EXPECT_EQ(0, std::memcmp(run->bytes.data(), ffmpeg.output.data() + 4000, run->bytes.size()));
  // Asking past the end stops at the end.
  auto tail = sound->media.soundFrames(sound->media.decodeDuration() - 10, 1000);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->frames, 10u);
  // Starting exactly at the end is an error, not an empty run; starting ten frames earlier gives
  // the ten that remain.
  EXPECT_FALSE(sound->media.soundFrames(sound->media.decodeDuration(), 10));
}

}  // namespace
