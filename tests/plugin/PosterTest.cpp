// The clip's poster: the camera's thumbnail when there is one, otherwise the
// movie's own frame at its poster time as a JPEG picture, checked against the
// command line's decoding of that frame; no poster (and no crash) when that
// frame cannot be decoded.
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/movie/ByteCursor.h"
#include "plugin/PosterImage.h"
#include "plugin/Tavlo_Clip.h"
#include "plugin/Tavlo_RIXImageObject.h"
#include "tests/support/PluginFixture.h"
#include "tools/cardmaker/Subprocess.h"

using platform::Bytes;
using platform::movie::fourcc;

namespace {

constexpr int kFrames = 4;

std::shared_ptr<Tavlo_Clip> build(const std::string& path) {
  return Tavlo_Clip::clipWithMovPath(path, {}, nullptr);
}

// Writes the poster time into the movie header and answers the movie time
// scale. 'mvhd' body: version (1), flags (3), creation and modification
// times (4 or 8 each), time scale (4), duration (4 or 8), rate (4), volume
// (2), reserved (10), matrix (36), preview time and duration (8), then the
// poster time (4).
uint32_t setPosterTime(Bytes& movie, uint32_t posterTime) {
  const uint32_t type = fourcc("mvhd");
  for (size_t i = 4; i + 4 <= movie.size(); ++i) {
    if (platform::movie::ByteCursor(platform::movie::ByteSpan(&movie[i], 4)).u32() != type) continue;
    const size_t body = i + 4;
    const bool wide = movie[body] == 1;
    const size_t scaleAt = body + 4 + (wide ? 16 : 8);
    const size_t posterAt = scaleAt + 4 + (wide ? 8 : 4) + 4 + 2 + 10 + 36 + 8;
    EXPECT_LE(posterAt + 4, movie.size());
    for (int b = 0; b < 4; ++b) movie[posterAt + b] = static_cast<uint8_t>(posterTime >> (24 - 8 * b));
    return platform::movie::ByteCursor(platform::movie::ByteSpan(&movie[scaleAt], 4)).u32();
  }
  ADD_FAILURE() << "no 'mvhd' in the movie";
  return 0;
}

// The pictures the command line decodes from a file, as RGB.
Bytes rgbPictures(const std::string& path) {
  auto run = cardmaker::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-fps_mode",
                                    "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(run.status, 0) << run.errors;
  return Bytes(run.output.begin(), run.output.end());
}

std::string probeImage(const std::string& path) {
  auto run = cardmaker::runProgram(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", path});
  EXPECT_EQ(run.status, 0) << run.errors;
  while (!run.output.empty() && std::isspace(static_cast<unsigned char>(run.output.back())))
    run.output.pop_back();
  return run.output;
}

std::string writeImage(const std::string& path, const radhost::Image& image) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()),
             static_cast<std::streamsize>(image.bytes.size()));
  return path;
}

// Mean absolute difference per channel between a picture and picture
// `index` of a run of pictures of the same size.
double meanDifference(const Bytes& picture, const Bytes& run, size_t index) {
  const size_t n = picture.size();
  if (n == 0 || run.size() < (index + 1) * n) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::abs(int(picture[i]) - int(run[index * n + i]));
  return sum / double(n);
}

cardmaker::MovieSpec posterMovie(bool bframes, const char* colorspace) {
  cardmaker::MovieSpec spec;
  spec.colorspace = colorspace;
  spec.width = 1280;
  spec.height = 720;
  spec.frames = kFrames;
  spec.bframes = bframes;
  spec.audioChannels = 0;
  return spec;
}

struct PosterCase {
  const char* label;
  bool bframes;
  double posterFrames;  // the poster time in frames of the movie
  int shownFrame;       // the frame the poster must show
  const char* colorspace = "bt709";
};

class PosterFromMovie : public PluginTest, public ::testing::WithParamInterface<PosterCase> {};

TEST_P(PosterFromMovie, IsTheFrameAtThePosterTime) {
  const PosterCase& c = GetParam();
  Bytes bytes = movie(posterMovie(c.bframes, c.colorspace));
  const uint32_t scale = setPosterTime(bytes, 0);
  ASSERT_GT(scale, 0u);
  setPosterTime(bytes, static_cast<uint32_t>(std::lround(c.posterFrames * scale * 1001.0 / 30000.0)));
  std::string path = clip("DCIM/100KORVD", "KV_0001", bytes, cardmaker::ThumbMode::None);
  auto clip = build(path);
  ASSERT_TRUE(clip);
  ASSERT_TRUE(clip->posterFrame());
  std::string jpeg = writeImage(dir + "/poster.jpg", *clip->posterFrame());
  EXPECT_EQ(probeImage(jpeg), "mjpeg,1280,720");

  Bytes poster = rgbPictures(jpeg);
  Bytes frames = rgbPictures(path);
  ASSERT_EQ(poster.size(), size_t(1280) * 720 * 3);
  ASSERT_EQ(frames.size(), poster.size() * kFrames);
  // Close to its own frame despite the JPEG loss, and closer to it than to
  // any other frame of the movie.
  const double own = meanDifference(poster, frames, c.shownFrame);
  EXPECT_LT(own, 2.0) << "frame " << c.shownFrame;
  for (int other = 0; other < kFrames; ++other) {
    if (other == c.shownFrame) continue;
    EXPECT_LT(own * 2, meanDifference(poster, frames, other)) << "frame " << other;
  }
}

INSTANTIATE_TEST_SUITE_P(Movies, PosterFromMovie,
                         ::testing::Values(PosterCase{"poster_time_zero", false, 0, 0},
                                           PosterCase{"third_frame", false, 2.5, 2},
                                           PosterCase{"third_frame_with_b_frames", true, 2.5, 2},
                                           PosterCase{"last_frame_with_b_frames", true, 3.5, 3},
                                           PosterCase{"beyond_the_end", false, kFrames + 1, 0},
                                           // The tag wins over what the picture size implies.
                                           PosterCase{"sd_matrix_tag", false, 1.5, 1, "smpte170m"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PluginTest, ThumbnailIsThePosterWhenTheCameraWroteOne) {
  std::string path = clip("DCIM/100KORVD", "KV_0001", movie(smallHD()));
  auto clip = build(path);
  ASSERT_TRUE(clip);
  ASSERT_TRUE(clip->posterFrame());
  auto image = Tavlo_RIXImageObject::initWithFile(path, dir + "/DCIM/100KORVD/KV_0001.THM");
  ASSERT_TRUE(image && image->getThumbnail());
  EXPECT_EQ(clip->posterFrame()->bytes, image->getThumbnail()->bytes);
  EXPECT_EQ(probeImage(writeImage(dir + "/poster.jpg", *clip->posterFrame())), "mjpeg,160,120");
}

// The first sample's bytes replaced: the clip keeps everything but the poster.
TEST_F(PluginTest, BrokenFirstSampleGivesNoPoster) {
  const Bytes intact = movie(smallHD());
  auto reference = build(clip("INTACT", "KV_0001", intact, cardmaker::ThumbMode::None));
  ASSERT_TRUE(reference);
  ASSERT_TRUE(reference->posterFrame());
  auto parsed = platform::movie::Movie::fromSource(platform::movie::memorySource(intact));
  ASSERT_TRUE(parsed) << parsed.error();
  auto where = parsed->firstTrack(fourcc("vide"))->media.samples.location(1);
  ASSERT_TRUE(where && where->size > 8);

  const std::pair<const char*, uint8_t (*)(size_t)> corruptions[] = {
      {"zeroed", [](size_t) -> uint8_t { return 0; }},
      {"noise", [](size_t i) -> uint8_t { return static_cast<uint8_t>((i * 2654435761u) >> 13); }},
      {"oversized_units", [](size_t i) -> uint8_t { return i % 4 == 0 ? 0x7F : 0xFF; }},
  };
  for (const auto& [label, byteAt] : corruptions) {
    SCOPED_TRACE(label);
    Bytes broken = intact;
    for (size_t i = 0; i < where->size; ++i) broken[where->offset + i] = byteAt(i);
    auto clip = build(this->clip(label, "KV_0001", broken, cardmaker::ThumbMode::None));
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->posterFrame());
    EXPECT_EQ(clip->displayFormat(), reference->displayFormat());
    EXPECT_EQ(clip->mediaDuration(), reference->mediaDuration());
    EXPECT_EQ(clip->mediaStart(), reference->mediaStart());
    EXPECT_EQ(clip->deviceModelName(), reference->deviceModelName());
  }
}

TEST(PosterImage, MoviesWithoutADecodableFrameGiveAnError) {
  using namespace platform::movie;
  Movie noTracks;
  Movie noSamples;
  noSamples.tracks.emplace_back().media.handlerType = fourcc("vide");
  // Samples whose bytes are nowhere and a track with no picture description.
  Movie noData = noSamples;
  noData.header.duration = 100;
  noData.tracks[0].media.timeScale = 600;
  noData.tracks[0].media.samples = SampleTable::oneChunkPerSample({10, 10}, {20, 20}, {0, 10});
  Movie soundOnly = noData;
  soundOnly.tracks[0].media.handlerType = fourcc("soun");
  const std::pair<const char*, const Movie*> cases[] = {
      {"no tracks", &noTracks}, {"no samples", &noSamples}, {"no data", &noData}, {"sound only", &soundOnly}};
  for (const auto& [label, movie] : cases) {
    auto poster = tavlo::moviePosterImage(*movie);
    EXPECT_FALSE(poster) << label;
    if (!poster) {
      EXPECT_FALSE(poster.error().empty()) << label;
    }
  }
  // The frame is still named when only its bytes are missing.
  auto frame = tavlo::posterFrame(noData);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->sample, 1u);
}

}  // namespace
