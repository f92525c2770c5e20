// The temporary movie with the rebuilt full-rate timecode track.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/movie/Timecode.h"
#include "plugin/GT_Utils.h"
#include "plugin/TempMovie.h"
#include "tests/support/PluginFixture.h"
#include "tools/cardmaker/Subprocess.h"

using namespace platform::movie;

namespace {

TEST_F(PluginTest, TempMovieHoldsTheFullRateTrackAndIsDeleted) {
  ::setenv("TMPDIR", dir.c_str(), 1);
  // Declared outside the block so that the path can still be checked once the temporary movie is
  // gone.
  std::string path;
  {
    // TMPDIR matters only during this call: it is unset right after, and the movie keeps working
    // from its own path.
    auto temp = TempMovie::init();
    ::unsetenv("TMPDIR");
    ASSERT_TRUE(temp);
    path = temp->path();
    // In a folder of its own that only this user can enter.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    EXPECT_EQ(folder.parent_path(), dir);
    EXPECT_EQ(folder.filename().string().rfind("tavlo-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("temp", 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 4), ".mov");
    // A 50p movie of 10 frames whose half-rate track read 10:00:00:12.
    TimecodeRecord first{10, 0, 0, 24};
    // In units of 1/50000 s, a duration of 10000 at 1000 a frame makes 10 frames at 50 a second.
    // The first record's frame is already doubled, from 12 to 24.
    ASSERT_TRUE(temp->addTimecodeTrackMediaWithVideoMediaTimeScale(50000, 10000, 1000, false, first));
    int64_t frame = 0;
    TimecodeDefinition def;
    TimecodeRecord rec;
    char text[256];
    ASSERT_EQ(temp->getTimeCodeAtTime(0, &frame, &def, &rec, text, sizeof text), 0);
    EXPECT_EQ(frame, (10 * 3600) * 50 + 24);
    EXPECT_EQ(def.numFrames, 50);
    EXPECT_EQ(def.flags, kTC24HourMax);
    EXPECT_STREQ(text, "10:00:00:24");
    // Time 3000 is three frames of 1000 after the start, hence 24 + 3 = 27. The text needs 12
    // bytes with its terminator, but a buffer of 4 fails only the text: the status stays 0 and the
    // frame is still set.
    ASSERT_EQ(temp->getTimeCodeAtTime(3000, &frame, nullptr, nullptr, text, 4), 0);
    EXPECT_EQ(frame, (10 * 3600) * 50 + 27);
    EXPECT_STREQ(text, "");  // does not fit: left cleared

    // A second reader checks the file: it holds the timecode track alone, with no video stream
    // beside it.
    auto probe = cardmaker::runProgram({"ffprobe", "-v", "error", "-of", "json", "-show_streams", path});
    ASSERT_EQ(probe.status, 0) << probe.errors;
    auto streams = nlohmann::json::parse(probe.output)["streams"];
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["tags"]["timecode"], "10:00:00:24");
  }
  // Leaving the block destroyed the object, which takes both the file and its private folder with
  // it.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
}

TEST_F(PluginTest, TempMovieDropFrameAndFailures) {
  ::setenv("TMPDIR", dir.c_str(), 1);
  auto temp = TempMovie::init();
  ASSERT_TRUE(temp);
  int64_t frame = 0;
  EXPECT_NE(temp->getTimeCodeAtTime(0, &frame, nullptr, nullptr, nullptr, 0), 0);  // no track yet
  // A frame duration of 0 is refused, and the object stays usable: the next call adds a track to
  // the same movie.
  EXPECT_FALSE(temp->addTimecodeTrackMediaWithVideoMediaTimeScale(60000, 1001, 0, true, {}));
  TimecodeRecord first{1, 0, 0, 0};
  ASSERT_TRUE(temp->addTimecodeTrackMediaWithVideoMediaTimeScale(60000, 1001 * 4, 1001, true, first));
  TimecodeDefinition def;
  ASSERT_EQ(temp->getTimeCodeAtTime(1001, &frame, &def, nullptr, nullptr, 0), 0);
  EXPECT_EQ(def.flags, kTC24HourMax | kTCDropFrame);
  EXPECT_EQ(def.numFrames, 60);
  // One frame duration of 1001 past the start counts one frame more. The start is computed with
  // the definition read back from the track, so both sides use the same drop-frame rule.
  EXPECT_EQ(frame, timecodeToFrameNumber(def, first) + 1);
  // A folder someone else made under the old shared name changes nothing.
  ASSERT_TRUE(std::filesystem::create_directory(dir + "/TemporaryItems"));
  // Only root may give the folder away; for other users it stays their own, and just its presence
  // is tested.
  if (::geteuid() == 0) {
    EXPECT_EQ(::chown((dir + "/TemporaryItems").c_str(), 65534, 65534), 0);
  }
  // The first temporary movie is still alive here, so two can exist side by side.
  EXPECT_TRUE(TempMovie::init());
  // No temporary folder at all: no temporary movie.
  ::setenv("TMPDIR", "/nonexistent/folder", 1);
  EXPECT_FALSE(TempMovie::init());
  ::unsetenv("TMPDIR");
}

// The rate is time scale over sample duration, so 30000 / 1001 gives about 29.97. One-byte
// samples, all at offset 0, are enough because the movie has no data behind its sample table.
TEST(FrameRate, MeasuredFromTheVideoMedia) {
  struct Case {
    uint32_t scale, duration, frames;
    double rate;
  } cases[] = {{30000, 1001, 10, 30000.0 / 1001}, {24000, 1001, 7, 24000.0 / 1001}, {50000, 1000, 5, 50.0}};
  for (const Case& c : cases) {
    Movie movie;
    Track video;
    video.media.handlerType = fourcc("vide");
    video.media.timeScale = c.scale;
    std::vector<uint32_t> sizes(c.frames, 1), durations(c.frames, c.duration);
    std::vector<uint64_t> offsets(c.frames, 0);
    video.media.samples = SampleTable::oneChunkPerSample(sizes, durations, offsets);
    movie.tracks.push_back(video);
    double rate = 0;
    uint32_t count = 0, scale = 0, duration = 0;
    EXPECT_EQ(GT_GetSrcMovieFPS(&movie, &rate, &count, &scale, &duration), 0);
    EXPECT_DOUBLE_EQ(rate, c.rate);
    EXPECT_EQ(count, c.frames);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(duration, c.duration);
  }
  // Starts at 5 so that the 0.0 below proves the call wrote it. A null movie returns status 0 with
  // a rate of 0, whereas a movie without tracks returns an error, so a zero status alone does not
  // promise a usable rate.
  double rate = 5;
  EXPECT_EQ(GT_GetSrcMovieFPS(nullptr, &rate, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(rate, 0.0);
  Movie empty;
  EXPECT_NE(GT_GetSrcMovieFPS(&empty, &rate, nullptr, nullptr, nullptr), 0);
}

}  // namespace
