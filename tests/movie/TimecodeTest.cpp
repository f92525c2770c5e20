/*
 * Checks timecode arithmetic and timecode tracks at three levels: frame numbers against their
 * text, a time looked up in a track built in memory, and a written movie read back by ffprobe and
 * by Movie::open. A definition gives its flags, time scale, units per frame and counted frames per
 * second, so 30000, 1001 and 30 mean 29.97 frames a second counted as 30.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/movie/Movie.h"
#include "platform/movie/MovieWriter.h"
#include "tools/cardmaker/Subprocess.h"

using namespace platform::movie;

namespace {

struct TcCase {
  TimecodeDefinition def;
  int64_t frame;
  const char* text;
};

TEST(Timecode, FrameNumbersAndTextBothWays) {
  const TimecodeDefinition df30{kTCDropFrame | kTC24HourMax, 30000, 1001, 30};
  const TimecodeDefinition nd25{kTC24HourMax, 25000, 1000, 25};
  const TimecodeDefinition nd50{0, 50000, 1000, 50};
  // Drop-frame skips the numbers 00 and 01 at each minute not divisible by ten, so frame 1800
  // reads ;02. Ten minutes are 10 * 1800 - 9 * 2 = 17982 frames, and an hour is six times that.
  const TcCase cases[] = {
      {df30, 0, "00:00:00;00"},          {df30, 1799, "00:00:59;29"},   {df30, 1800, "00:01:00;02"},
      {df30, 17982, "00:10:00;00"},      {df30, 107892, "01:00:00;00"}, {df30, 3597, "00:01:59;29"},
      {df30, 3598, "00:02:00;02"},       {nd25, 900012, "10:00:00:12"}, {nd50, 1800024, "10:00:00:24"},
      {nd25, 25 * 86400, "00:00:00:00"},  // the 24-hour flag wraps
  };
  for (const TcCase& c : cases) {
    SCOPED_TRACE(c.text);
    TimecodeRecord rec = frameNumberToTimecode(c.def, c.frame);
    EXPECT_EQ(timecodeToString(c.def, rec), c.text);
    // The wrapped case reads as midnight, which converts back to 0 and not to 2160000.
    if (c.frame < 25 * 86400) {
      EXPECT_EQ(timecodeToFrameNumber(c.def, rec), c.frame);
    }
  }
}

TEST(Timecode, TimecodeAtTimeCountsFramesWithinTheSample) {
  Movie movie;
  movie.header.timeScale = 50000;
  const TimecodeDefinition def{kTC24HourMax, 50000, 2000, 25};
  movie.addTimecodeTrack(def, 50000, TimecodeRecord{10, 0, 0, 12}, 2000 * 10, fourcc("tmcd"), "REEL1");
  const Media& m = movie.tracks[0].media;
  // The last unit of the fourth frame: 7999 / 2000 gives 3 whole frames past the start, 10 * 3600
  // * 25 + 12 = 900012.
  auto at = m.timecodeAtTime(2000 * 3 + 1999);
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(at->frameNumber, 900012 + 3);
  EXPECT_EQ(m.description->timecode->sourceName, "REEL1");
  EXPECT_FALSE(m.timecodeAtTime(-1));
}

TEST(MovieWriter, TimecodeMovieIsReadByFfprobeAndByUs) {
  Movie movie;
  movie.header.timeScale = 60000;
  const TimecodeDefinition def{kTCDropFrame | kTC24HourMax, 60000, 1001, 60};
  movie.addTimecodeTrack(def, 60000, TimecodeRecord{1, 0, 0, 0}, 1001 * 120, fourcc("tmcd"), "");
  std::string path = ::testing::TempDir() + "/timecode.mov";
  ASSERT_TRUE(writeMovieFile(path, movie));

  // Needs ffprobe on the path; the test fails without it.
  auto run = cardmaker::runProgram({"ffprobe", "-v", "error", "-of", "json", "-show_streams", path});
  ASSERT_EQ(run.status, 0) << run.errors;
  auto streams = nlohmann::json::parse(run.output)["streams"];
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["codec_tag_string"], "tmcd");
  EXPECT_EQ(streams[0]["tags"]["timecode"], "01:00:00;00");
  // Counted in the track's time scale: 120 frames of 1001 units.
  EXPECT_EQ(streams[0]["duration_ts"], 1001 * 120);

  auto back = Movie::open(path);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->tracks.size(), 1u);
  // Exactly where frame 5 starts, so that frame and not the one before must be found.
  auto at = back->tracks[0].media.timecodeAtTime(1001 * 5);
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(at->definition, def);
  EXPECT_EQ(at->frameNumber, timecodeToFrameNumber(def, TimecodeRecord{1, 0, 0, 0}) + 5);
}

}  // namespace
