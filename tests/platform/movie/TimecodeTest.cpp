/*
 * Checks timecode arithmetic first on plain values, then on timecode tracks held in memory, and
 * last on movies written to disk. The written files are read back both by ffprobe and by the movie
 * reader, so a mistake shared by the writer and the reader still shows. The last test adds a
 * timecode track to a movie made by ffmpeg and compares the decoded pictures before and after. The
 * tests share no state, but those that write files need ffprobe, and the last one ffmpeg too.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/movie/Movie.h"
#include "platform/movie/MovieWriter.h"
#include "tools/cardmaker/MovieFixture.h"
#include "tools/cardmaker/Subprocess.h"

using namespace platform::movie;

namespace {

struct TcCase {
  TimecodeDefinition def;
  int64_t frame;
  const char* text;
};

// Drop frame skips the labels ;00 and ;01 at each minute except every tenth. Frame 1800 therefore
// reads 00:01:00;02, and minute one holds 1798 frames, so minute two starts at 1800 + 1798 = 3598.
// Ten minutes are 1800 + 9 * 1798 = 17982 frames, and an hour is six times that, 107892.
TEST(Timecode, FrameNumbersAndTextBothWays) {
  const TimecodeDefinition df30{kTCDropFrame | kTC24HourMax, 30000, 1001, 30};
  const TimecodeDefinition nd25{kTC24HourMax, 25000, 1000, 25};
  const TimecodeDefinition nd50{0, 50000, 1000, 50};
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
    // The wrapped row reads as zero and cannot give back its frame number. The limit is 2160000
    // whatever the row's rate, so a larger frame number at 50 per second would also skip the way
    // back.
    if (c.frame < 25 * 86400) {
      EXPECT_EQ(timecodeToFrameNumber(c.def, rec), c.frame);
    }
  }
}

TEST(Timecode, TimecodeAtTimeCountsFramesWithinTheSample) {
  Movie movie;
  movie.header.timeScale = 50000;
  // A frame lasts 2000 units of 50000, which makes 25 a second; the track below is ten frames
  // long.
  const TimecodeDefinition def{kTC24HourMax, 50000, 2000, 25};
  movie.addTimecodeTrack(def, 50000, TimecodeRecord{10, 0, 0, 12}, 2000 * 10, fourcc("tmcd"), "REEL1");
  const Media& m = movie.tracks[0].media;
  // Time 7999 is the last unit of the frame that began at 6000, so the count must round down to 3.
  // The start, 10:00:00:12, is frame 10 * 3600 * 25 + 12 = 900012.
  auto at = m.timecodeAtTime(2000 * 3 + 1999);
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(at->frameNumber, 900012 + 3);
  EXPECT_EQ(m.description->timecode->sourceName, "REEL1");
  EXPECT_FALSE(m.timecodeAtTime(-1));
}

// The track has no picture to go with it, so ffprobe must find exactly one stream, 120 frames of
// 1001 units long.
TEST(MovieWriter, TimecodeMovieIsReadByFfprobeAndByUs) {
  Movie movie;
  movie.header.timeScale = 60000;
  const TimecodeDefinition def{kTCDropFrame | kTC24HourMax, 60000, 1001, 60};
  movie.addTimecodeTrack(def, 60000, TimecodeRecord{1, 0, 0, 0}, 1001 * 120, fourcc("tmcd"), "");
  std::string path = ::testing::TempDir() + "/timecode.mov";
  ASSERT_TRUE(writeMovieFile(path, movie));

  auto run = cardmaker::runProgram({"ffprobe", "-v", "error", "-of", "json", "-show_streams", path});
  ASSERT_EQ(run.status, 0) << run.errors;
  auto streams = nlohmann::json::parse(run.output)["streams"];
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["codec_tag_string"], "tmcd");
  EXPECT_EQ(streams[0]["tags"]["timecode"], "01:00:00;00");
  EXPECT_EQ(streams[0]["duration_ts"], 1001 * 120);

  auto back = Movie::open(path);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->tracks.size(), 1u);
  // Five whole frames into the track, so the frame number must be the start's plus five, and the
  // definition must have survived the file unchanged.
  auto at = back->tracks[0].media.timecodeAtTime(1001 * 5);
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(at->definition, def);
  EXPECT_EQ(at->frameNumber, timecodeToFrameNumber(def, TimecodeRecord{1, 0, 0, 0}) + 5);
}

}  // namespace

namespace {

TEST(MovieWriter, InMemoryEditOfACameraMovieIsWrittenWhole) {
  cardmaker::MovieSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.frames = 5;
  spec.bframes = true;
  std::string source = ::testing::TempDir() + "/edit-source.MOV";
  ASSERT_TRUE(cardmaker::makeMovie(spec, source));
  auto movie = Movie::open(source);
  ASSERT_TRUE(movie) << movie.error();
  const TimecodeDefinition def{kTCDropFrame, 30000, 1001, 30};
  uint32_t id =
      movie->addTimecodeTrack(def, 30000, TimecodeRecord{14, 3, 27, 0}, 1001 * 5, fourcc("tmcd"), "REEL");
  // The reference ties the picture to the new track by its id. It is what lets ffprobe show the
  // timecode on the video stream, checked below on streams[0].
  movie->firstTrack(fourcc("vide"))->references.push_back(TrackReference{fourcc("tmcd"), {id}});
  std::string path = ::testing::TempDir() + "/edit-written.mov";
  ASSERT_TRUE(writeMovieFile(path, *movie));

  auto run = cardmaker::runProgram({"ffprobe", "-v", "error", "-of", "json", "-show_streams", path});
  ASSERT_EQ(run.status, 0) << run.errors;
  auto streams = nlohmann::json::parse(run.output)["streams"];
  // Picture and sound from the source, plus the added timecode track.
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[0]["nb_frames"], "5");
  EXPECT_EQ(streams[1]["codec_type"], "audio");
  EXPECT_EQ(streams[0]["tags"]["timecode"], "14:03:27;00");

  // Every picture decodes from the written file as from the source.
  auto decode = [](const std::string& file) {
    return cardmaker::runProgram({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-"})
        .output;
  };
  auto strip = [](std::string s) {  // keep only the hashes, one per frame
    std::string out;
    size_t pos = 0;
    while ((pos = s.find('\n')) != std::string::npos) {
      std::string line = s.substr(0, pos);
      s.erase(0, pos + 1);
      // Lines with # are the framemd5 header. In the others the hash is the last comma-separated
      // field; the times before it are dropped, so only the pictures are compared.
      if (!line.empty() && line[0] != '#') out += line.substr(line.rfind(',') + 1) + "\n";
    }
    return out;
  };
  EXPECT_EQ(strip(decode(path)), strip(decode(source)));
  // Two failed ffmpeg runs would both give an empty text and compare equal, so the hashes must
  // also be there.
  EXPECT_FALSE(strip(decode(source)).empty());
}

}  // namespace
