// The host harness transfers clips through the real plug-in bundle; what it
// receives is checked against the ffmpeg command line's decoding of the same
// movies.
#include <algorithm>
#include <cmath>

#include "platform/decode/ColorConversion.h"
#include "platform/movie/Movie.h"
#include "tests/support/IngestFixture.h"
#include "tests/support/Interrupt.h"
#include "tools/cardmaker/Subprocess.h"

namespace {

constexpr size_t k720Frame = 1280 * 720 * 2;

cardmaker::MovieSpec hd720(int frames, bool bframes, int audioChannels) {
  cardmaker::MovieSpec spec;
  spec.width = 1280;
  spec.height = 720;
  spec.frames = frames;
  spec.bframes = bframes;
  spec.audioChannels = audioChannels;
  return spec;
}

struct PictureCase {
  const char* name;
  bool bframes;
  int frames;
  int inPointFrames;  // in point at the start of this frame (29.97 fps)
  int pastFrame = 0;  // and this many 1/30000 s into it
};

TEST_F(IngestTest, PicturesAndSoundEqualTheCommandLines) {
  const PictureCase cases[] = {
      {"Plain", false, 5, 0},
      {"PlainInPointInsideTheGroup", false, 7, 4},
      {"BFrames", true, 8, 0},
      {"BFramesInPoint", true, 8, 3},
      // Between two frames: pictures and sound from the frame before it.
      {"PlainInPointBetweenFrames", false, 7, 4, 500},
      {"BFramesInPointBetweenFrames", true, 8, 3, 1000},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie = cardClip(c.name, hd720(c.frames, c.bframes, 2));
    std::vector<std::string> args;
    if (c.inPointFrames) args = {"--in", std::to_string(1001 * c.inPointFrames + c.pastFrame) + "/30000"};
    auto t = ingest(movie, args);
    ASSERT_EQ(t.status, 0) << t.errors;
    // The plug-in's diagnostics (its end of media among them) stay in the log.
    EXPECT_EQ(t.errors, "");

    const size_t delivered = static_cast<size_t>(c.frames - c.inPointFrames);
    EXPECT_EQ(t.summary["frames"], delivered);
    EXPECT_TRUE(t.summary["endOfMedia"].get<bool>());
    EXPECT_EQ(t.deliveries.back()["endOfMedia"], 1);
    auto reference = referencePictures(movie, k720Frame, static_cast<size_t>(c.inPointFrames));
    ASSERT_EQ(t.video.size(), reference.size());
    EXPECT_TRUE(t.video == reference) << "the pictures differ from the command line's";

    // The sound from the first picture's time on, sample for sample.
    const auto pcm = referenceSound(movie);
    const size_t first = static_cast<size_t>(std::floor(48000.0 * 1001 * c.inPointFrames / 30000)) * 4;
    ASSERT_LE(first + t.audio.size(), pcm.size());
    EXPECT_FALSE(t.audio.empty());
    EXPECT_TRUE(std::equal(t.audio.begin(), t.audio.end(), pcm.begin() + static_cast<ptrdiff_t>(first)));

    // Output times run from 0 in frame durations.
    for (size_t i = 0; i < delivered; ++i) {
      EXPECT_EQ(t.deliveries[i]["outputTime"], 1001 * static_cast<int64_t>(i));
      EXPECT_EQ(t.deliveries[i]["videoDuration"], 1001);
    }
    const auto& picture = t.format["picture"];
    EXPECT_EQ(picture["codecType"], "2vuy");
    EXPECT_EQ(picture["bytesPerRow"], 2560);
    EXPECT_EQ(picture["colorTags"]["primaries"], 1);
    EXPECT_EQ(picture["colorTags"]["transferFunction"], 1);
    EXPECT_EQ(picture["colorTags"]["matrix"], 1);
  }
}

TEST_F(IngestTest, HighDefinitionTaggedWithTheSDMatrixIsConverted) {
  auto spec = hd720(2, false, 0);
  spec.width = 1920;
  spec.height = 1080;
  auto bytes = movie(spec);
  setMatrixTag(bytes, 6);  // (1, 1, 6): BT.709 primaries and transfer, BT.601 matrix
  const std::string movie = cardClip("KV_0601", bytes);
  auto t = ingest(movie);
  ASSERT_EQ(t.status, 0) << t.errors;
  const size_t frame = 1920 * 1080 * 2;
  auto reference = referencePictures(movie, frame);
  ASSERT_EQ(reference.size(), 2 * frame);
  ASSERT_EQ(t.video.size(), reference.size());
  EXPECT_FALSE(t.video == reference);
  for (size_t f = 0; f < 2; ++f) convertYCbCr422CorloSpace(reference.data() + f * frame, 1920, 1080, 3840);
  EXPECT_TRUE(t.video == reference) << "the pictures differ from the command line's, converted";
  EXPECT_EQ(t.format["picture"]["colorTags"]["matrix"], 1);
  EXPECT_EQ(t.format["picture"]["colorTags"]["primaries"], 1);
}

TEST_F(IngestTest, AudioRequestsCatchUpWithThePictures) {
  struct Case {
    const char* name;
    const char* rate;
    uint32_t timeScale;
    std::vector<int> requests;
    std::vector<int> positions;
    uint32_t timecodeScale = 0;  // a timecode track counting in this scale
  };
  const std::vector<int> every1920(7, 1920);
  const Case cases[] = {
      {"KV_2997", "30000/1001", 30000, {1602, 1602, 1600, 1602, 1602, 1602, 1602}, {0, 1001, 2003, 3003}},
      {"KV_2500", "25", 25000, every1920, {0, 1000, 2000, 3000}},
      // The sound follows the pictures' times, whatever the timecode counts in.
      {"KV_2525", "25", 25000, every1920, {0, 1000, 2000, 3000}, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spec = hd720(8, false, 2);
    spec.rate = c.rate;
    spec.videoTimeScale = c.timeScale;
    if (c.timecodeScale) {
      spec.timecode = "10:00:00:00";
      spec.timecodeTimeScale = c.timecodeScale;
    }
    auto t = ingest(cardClip(c.name, spec));
    ASSERT_EQ(t.status, 0) << t.errors;
    ASSERT_GE(t.deliveries.size(), c.requests.size());
    double total = 0;
    const double perFrame = 48000.0 * (c.timeScale == 30000 ? 1001.0 / 30000 : 1.0 / 25);
    for (size_t i = 0; i < c.requests.size(); ++i) {
      const auto& d = t.deliveries[i];
      EXPECT_EQ(d["audioFrames"], c.requests[i]) << "call " << i;
      EXPECT_EQ(d["audioSampleDuration"], 1);
      EXPECT_EQ(d["timeScale"], c.timeScale);
      if (i < c.positions.size()) {
        EXPECT_EQ(d["audioPosition"], c.positions[i]) << "call " << i;
      }
      total += d["audioFrames"].get<double>();
      EXPECT_LE(std::fabs(total - perFrame * static_cast<double>(i + 1)), 0.8 + 1e-9) << "after " << i + 1;
    }
    const auto& sound = t.format["sound"];
    EXPECT_EQ(sound["mSampleRate"], 48000.0);
    EXPECT_EQ(sound["mChannelsPerFrame"], 2);
    EXPECT_EQ(sound["mBitsPerChannel"], 16);
  }
}

TEST_F(IngestTest, MovieWithoutSoundDeliversNoAudio) {
  auto t = ingest(cardClip("KV_MUTE", hd720(3, false, 0)));
  ASSERT_EQ(t.status, 0) << t.errors;
  EXPECT_EQ(t.summary["frames"], 3);
  EXPECT_TRUE(t.audio.empty());
  EXPECT_TRUE(t.format["sound"].is_null());
  for (const auto& d : t.deliveries) {
    EXPECT_EQ(d["audioFrames"], 0);
    EXPECT_EQ(d["audioPosition"], 0);
    EXPECT_EQ(d["audioSampleDuration"], 0);
  }
}

TEST_F(IngestTest, TimecodeOfEveryFrame) {
  struct Case {
    const char* name;
    const char* rate;
    uint32_t timeScale;
    const char* timecode;
    bool halfRate;
    uint32_t firstFrame, fps, drop;
    int inFrames;  // the transfer starts this many frames in
    uint32_t frameDuration;
    uint32_t timecodeScale = 0;  // the timecode media's, when not the video's
  };
  const Case cases[] = {
      // 01:00:00;00 counted at 60 fps drop frame.
      {"KV_5994", "60000/1001", 60000, "01:00:00;00", true, 215784, 60, 1, 0, 1001},
      // 59.94p whose half-rate track does not drop frames: the rebuilt 60 fps
      // track, non-drop, from 01:00:00:00.
      {"KV_5994ND", "60000/1001", 60000, "01:00:00:00", true, 3600 * 60, 60, 0, 1, 1001},
      // 60p at 60000/1000: the rebuilt 60 fps track starts at 10:00:00:24.
      {"KV_6000", "60", 60000, "10:00:00:12", true, (10 * 3600) * 60 + 24, 60, 0, 1, 1000},
      // The rebuilt 50 fps track starts at 10:00:00:24.
      {"KV_5000", "50", 50000, "10:00:00:12", true, (10 * 3600) * 50 + 24, 50, 0, 1, 1000},
      // The movie's own 25 fps track, read as it is.
      {"KV_2500", "25", 25000, "10:00:00:00", false, (10 * 3600) * 25, 25, 0, 2, 1000},
      // A copy whose timecode media counts in 1/25 s: still one frame a picture.
      {"KV_2525", "25", 25000, "10:00:00:00", false, (10 * 3600) * 25, 25, 0, 1, 1000, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spec = hd720(3, false, 0);
    spec.rate = c.rate;
    spec.videoTimeScale = c.timeScale;
    spec.timecode = c.timecode;
    spec.halfRateTimecode = c.halfRate;
    spec.timecodeTimeScale = c.timecodeScale;
    const std::string path = cardClip(c.name, spec);
    const std::string in = std::to_string(c.inFrames * c.frameDuration) + "/" + std::to_string(c.timeScale);
    auto t = ingest(path, {"--in", in});
    ASSERT_EQ(t.status, 0) << t.errors;
    const size_t frames = static_cast<size_t>(3 - c.inFrames);
    ASSERT_EQ(t.summary["frames"], frames);
    if (c.timecodeScale) {
      auto opened = platform::movie::Movie::open(path);
      ASSERT_TRUE(opened) << opened.error();
      ASSERT_EQ(opened->firstTrack(platform::movie::fourcc("tmcd"))->media.timeScale, c.timecodeScale);
    }
    // The records' times are the video's, and so is their time scale.
    const uint32_t scale = c.timeScale;
    for (size_t i = 0; i < frames; ++i) {
      const auto& d = t.deliveries[i];
      EXPECT_EQ(d["tcPresent"], 1) << "frame " << i;
      EXPECT_EQ(d["tcFrame"], c.firstFrame + static_cast<uint32_t>(c.inFrames) + i) << "frame " << i;
      EXPECT_EQ(d["tcFps"], c.fps);
      EXPECT_EQ(d["tcDrop"], c.drop);
      EXPECT_EQ(d["timeScale"], scale);
    }
  }
}

// Sample n's bytes in the movie (numbered from 1 in decode order).
size_t sampleOffset(const platform::Bytes& movie, uint32_t sample) {
  auto parsed = platform::movie::Movie::fromSource(platform::movie::memorySource(movie));
  EXPECT_TRUE(parsed) << parsed.error();
  auto location = parsed->firstTrack(platform::movie::fourcc("vide"))->media.samples.location(sample);
  EXPECT_TRUE(location);
  return location ? static_cast<size_t>(location->offset) : 0;
}

TEST_F(IngestTest, TransfersThatLosePicturesFail) {
  struct Case {
    const char* name;
    void (*damage)(platform::Bytes& movie);
    const char* why;
  };
  const Case cases[] = {
      // The third picture's first NAL unit claims more bytes than the sample has.
      {"KV_BADPICTURE",
       [](platform::Bytes& movie) {
         const size_t at = sampleOffset(movie, 3);
         for (size_t i = 0; i < 4; ++i) movie[at + i] = 0x7f;
       },
       "a picture cannot be decoded"},
      // One byte of the timecode description: its size runs past its table.
      {"KV_BADTIMECODE",
       [](platform::Bytes& movie) {
         const std::string stsd = "stsd";
         for (auto at = movie.begin();
              (at = std::search(at, movie.end(), stsd.begin(), stsd.end())) != movie.end(); ++at) {
           if (std::string(at + 16, at + 20) == "tmcd") {
             at[14] = 0x7f;
             return;
           }
         }
         ADD_FAILURE() << "no timecode description";
       },
       "the movie's media cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spec = hd720(6, false, 2);
    spec.timecode = "10:00:00:00";
    auto bytes = movie(spec);
    c.damage(bytes);
    auto t = ingest(cardClip(c.name, bytes));
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.errors.find(c.why), std::string::npos) << t.errors;
    EXPECT_NE(t.errors.find("the transfer failed after"), std::string::npos) << t.errors;
  }
}

TEST_F(IngestTest, SoundShorterThanThePicturesEndsQuietly) {
  auto spec = hd720(8, false, 2);
  spec.audioSeconds = 0.1;  // 4800 sample frames under 8 pictures' 12813
  const std::string movie = cardClip("KV_SHORTSOUND", spec);
  auto t = ingest(movie);
  ASSERT_EQ(t.status, 0) << t.errors;
  EXPECT_EQ(t.summary["frames"], 8);
  EXPECT_TRUE(t.summary["endOfMedia"].get<bool>());
  EXPECT_TRUE(t.audio == referenceSound(movie));
  EXPECT_EQ(t.summary["audioFrames"], 4800);
  // The pictures after the sound carry none, and their times run on.
  ASSERT_GE(t.deliveries.size(), 8u);
  EXPECT_EQ(t.deliveries[7]["audioFrames"], 0);
  EXPECT_EQ(t.deliveries[7]["outputTime"], 7 * 1001);
  auto reference = referencePictures(movie, k720Frame);
  EXPECT_TRUE(t.video == reference);
}

TEST_F(IngestTest, HarnessRefusesBadRequests) {
  const std::string movie = cardClip("KV_0001", hd720(2, false, 0));
  const std::string host = OSTRAND_BINARY_DIR "/plugin/tavlo-host";
  EXPECT_EQ(cardmaker::runProgram({host, "ingest", movie}).status, 2);  // no --out
  EXPECT_EQ(cardmaker::runProgram({host, "ingest", movie, "--out", dir + "/o", "--in", "1/0"}).status, 2);
  EXPECT_EQ(cardmaker::runProgram({host, "ingest", card(), "--out", dir + "/o"}).status, 2);  // no --clip
  auto missing = cardmaker::runProgram({host, "ingest", card(), "--clip", "KV_9999", "--out", dir + "/o"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.errors.find("no clip"), std::string::npos);
  // By name on the card, a frame at most.
  auto byName = cardmaker::runProgram(
      {host, "ingest", card(), "--clip", "KV_0001", "--out", dir + "/o", "--max-frames", "1"});
  ASSERT_EQ(byName.status, 0) << byName.errors;
  EXPECT_EQ(nlohmann::json::parse(byName.output)["frames"], 1);
}

TEST_F(IngestTest, AnInterruptedIngestLeavesNothingBehind) {
  const std::string movie = cardClip("KV_0001", hd720(240, false, 2));
  const std::string host = OSTRAND_BINARY_DIR "/plugin/tavlo-host";
  const std::string out = dir + "/o";
  // Mid-write: the pictures' unfinished file already holds a few.
  auto interrupted = testsupport::interruptWhen({host, "ingest", movie, "--out", out}, [&] {
    std::error_code ec;
    auto size = std::filesystem::file_size(out + "/.video.uyvy.part", ec);
    return !ec && size >= 2 * k720Frame;
  });
  ASSERT_TRUE(interrupted.sent) << "the ingest ended first, status " << interrupted.status;
  EXPECT_EQ(interrupted.status, 130);
  EXPECT_FALSE(std::filesystem::exists(out)) << "the folder it made is left";
}

}  // namespace
