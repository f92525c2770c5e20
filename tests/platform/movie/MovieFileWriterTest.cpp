// The streaming writer, read back by our own reader: chunks of varying and
// constant sizes, sync samples, a timecode track and the temporary file's
// life.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/movie/Movie.h"
#include "platform/movie/MovieWriter.h"
#include "tests/support/TempDir.h"

namespace {

using namespace platform::movie;
namespace fs = std::filesystem;

// Checks with EXPECT, because ASSERT can't be used in a function that returns a value. The tests
// remove the folder themselves at their end.
std::string folder() {
  std::string dir = testsupport::makeTempDir("writer-");
  EXPECT_FALSE(dir.empty());
  return dir;
}

// Counts hidden files too, so the writer's temporary file, whose name starts with a dot, is
// included.
size_t entries(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// The array of five takes a four-letter literal with its terminator, so a code of the wrong length
// doesn't compile.
Track trackOf(const char (&kind)[5], uint32_t timeScale, platform::Bytes description) {
  Track t;
  t.media.handlerType = fourcc(kind);
  t.media.timeScale = timeScale;
  SampleDescription d;
  d.raw = std::move(description);
  t.media.description = d;
  return t;
}

TEST(MovieFileWriter, ChunksSyncSamplesAndTimecodeReadBack) {
  const std::string dir = folder();
  const std::string path = dir + "/clip.mov";
  auto made = MovieFileWriter::create(path);
  ASSERT_TRUE(made) << made.error();
  auto& w = **made;
  // The same scale as the video track, so the track's duration in movie units comes out equal to
  // its media duration, 3003.
  w.header().timeScale = 30000;
  // A raw picture description: header, then the 70 bytes of a video entry.
  platform::Bytes video(86, 0);
  video[3] = 86;
  video[4] = '2', video[5] = 'v', video[6] = 'u', video[7] = 'y';
  const size_t v = w.addTrack(trackOf("vide", 30000, video));
  platform::Bytes sowt(36, 0);
  sowt[3] = 36;
  sowt[4] = 's', sowt[5] = 'o', sowt[6] = 'w', sowt[7] = 't';
  // Two channels of 16 bits make frames of 4 bytes, the sample size given with the sound chunks
  // below.
  sowt[23] = 2;                      // channels
  sowt[25] = 16;                     // bits
  sowt[32] = 0xBB, sowt[33] = 0x80;  // 48000 in 16.16
  const size_t s = w.addTrack(trackOf("soun", 48000, sowt));
  // Pictures of different sizes, the second not a sync sample; sound in
  // chunks of changing frame counts.
  const platform::Bytes p1(100, 1), p2(40, 2), p3(70, 3);
  // The sample size of 0 goes with pictures that differ in length: each chunk holds one sample as
  // long as its data, and reading back gives 40 bytes for the second and 70 for the third.
  ASSERT_TRUE(w.appendChunk(v, ByteSpan(p1.data(), p1.size()), 1, 0, 1001));
  ASSERT_TRUE(w.appendChunk(v, ByteSpan(p2.data(), p2.size()), 1, 0, 1001, false));
  ASSERT_TRUE(w.appendChunk(v, ByteSpan(p3.data(), p3.size()), 1, 0, 1001));
  platform::Bytes sound(4 * 1600);
  // The pattern repeats only every 256 bytes, or 64 frames, so frames lost or swapped between
  // chunks would show in the comparison.
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i * 7);
  // The length works out to 4 * 1599 bytes. The next chunk supplies the one remaining frame from
  // that offset, so the two together cover all 1600.
  ASSERT_TRUE(w.appendChunk(s, ByteSpan(sound.data(), 4 * 1601 - 4 * 2), 1599, 4, 1));
  ASSERT_TRUE(w.appendChunk(s, ByteSpan(sound.data() + 4 * 1599, 4), 1, 4, 1));
  // Two samples of 4 bytes need 8 bytes, not 6. The refused chunk leaves no trace: the track still
  // has 1600 samples when read back.
  EXPECT_FALSE(w.appendChunk(s, ByteSpan(sound.data(), 6), 2, 4, 1)) << "a chunk that is not whole samples";
  TimecodeDefinition def{kTCDropFrame | kTC24HourMax, 30000, 1001, 30};
  const size_t tc = w.addTrack(trackOf("tmcd", 30000, makeTimecodeDescription(fourcc("tmcd"), def, "REEL")));
  const uint8_t counter[4] = {0, 0x01, 0x86, 0xA0};  // 100000
  // One timecode sample spans all three pictures: 3 * 1001 = 3003 units.
  ASSERT_TRUE(w.appendChunk(tc, ByteSpan(counter, 4), 1, 4, 3003));
  w.addUserDataText(0xA96D6F64, "KV-1");
  EXPECT_FALSE(fs::exists(path)) << "the movie appears only when finished";
  ASSERT_TRUE(w.finish());
  // Only the finished movie is left, so the temporary file is gone.
  EXPECT_EQ(entries(dir), 1u);

  auto movie = Movie::open(path);
  ASSERT_TRUE(movie) << movie.error();
  const Track* vt = movie->firstTrack(fourcc("vide"));
  ASSERT_TRUE(vt);
  EXPECT_EQ(vt->media.sampleCount(), 3u);
  EXPECT_EQ(vt->media.decodeDuration(), 3003);
  EXPECT_EQ(vt->duration, 3003u);
  EXPECT_TRUE(vt->media.samples.isSync(1));
  EXPECT_FALSE(vt->media.samples.isSync(2));
  EXPECT_TRUE(vt->media.samples.isSync(3));
  EXPECT_EQ(*vt->media.sampleBytes(2), p2);
  EXPECT_EQ(*vt->media.sampleBytes(3), p3);
  const Track* st = movie->firstTrack(fourcc("soun"));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->media.sampleCount(), 1600u);
  // Asks for a range that crosses from the first chunk into the second, which has to come back as
  // one unbroken run.
  auto run = st->media.soundFrames(0, 1600);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->frames, 1600u);
  EXPECT_TRUE(run->bytes == sound);
  const Track* tt = movie->firstTrack(fourcc("tmcd"));
  ASSERT_TRUE(tt);
  // Time 2002 is two frames of 1001 units into the sample, so the counter reads 100000 + 2.
  auto at = tt->media.timecodeAtTime(2002);
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(at->frameNumber, 100002);
  EXPECT_EQ(tt->media.description->timecode->sourceName, "REEL");
  fs::remove_all(dir);
}

TEST(MovieFileWriter, AnUnfinishedMovieLeavesNothing) {
  const std::string dir = folder();
  {
    auto made = MovieFileWriter::create(dir + "/clip.mov");
    ASSERT_TRUE(made);
    const size_t v = (*made)->addTrack(trackOf("vide", 600, platform::Bytes(86, 0)));
    const platform::Bytes p(10, 1);
    ASSERT_TRUE((*made)->appendChunk(v, ByteSpan(p.data(), p.size()), 1, 0, 20));
    // The single entry is the temporary file, which lies in the same folder as the movie to come.
    // It goes away when the writer is destroyed at the end of this block.
    EXPECT_EQ(entries(dir), 1u);
    EXPECT_TRUE(fs::path((*made)->temporaryPath()).filename().string().starts_with(".clip.mov.part-"));
  }
  EXPECT_EQ(entries(dir), 0u);
  auto made = MovieFileWriter::create(dir + "/clip.mov");
  ASSERT_TRUE(made);
  (*made)->abandon();
  EXPECT_EQ(entries(dir), 0u);
  // Once abandoned, a writer can't be finished.
  EXPECT_FALSE((*made)->finish());
  EXPECT_FALSE(MovieFileWriter::create(dir + "/missing/clip.mov"));
  fs::remove_all(dir);
}

// What a killed writer left is removed when it is older than the caller's
// run: never a part of the run itself, nor anything that only looks alike.
TEST(MovieFileWriter, AbandonedPartsOlderThanTheRunAreRemoved) {
  const std::string dir = folder();
  // An ASSERT in here leaves only the lambda, not the test. The age is set after the file is
  // closed, since writing would renew its time.
  auto put = [&dir](const std::string& name, bool old) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("half", f);
    std::fclose(f);
    if (old) fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  };
  struct Case {
    const char* name;
    bool old;
    bool removed;
  };
  // Only the first entry meets every condition. The second is too new, the third lacks the leading
  // dot, the fourth has four characters after "part-" where the real ones have six, and the last
  // two have no such ending.
  const Case cases[] = {
      {".A001.mov.part-x3Zq9P", true, true},
      {".A002.mov.part-x3Zq9P", false, false},  // a writer of this run
      {"A003.mov.part-x3Zq9P", true, false},
      {".A004.mov.part-x3Zq", true, false},
      {".A005.mov", true, false},
      {"A006.mov", true, false},
  };
  // The run began a minute ago; the old files are an hour old.
  struct timespec runStart {};
  ::clock_gettime(CLOCK_REALTIME, &runStart);
  // The minute is a margin on both sides: files just written are clearly newer than this, and
  // those set back an hour are clearly older.
  runStart.tv_sec -= 60;
  for (const Case& c : cases) put(c.name, c.old);
  // A folder with a matching name and age has to stay, so name and time alone don't decide. It is
  // created before its time is set back.
  fs::create_directory(dir + "/.A007.mov.part-x3Zq9P");
  fs::last_write_time(dir + "/.A007.mov.part-x3Zq9P", fs::last_write_time(dir) - std::chrono::hours(1));
  // The result is the number of files removed, here only .A001.
  EXPECT_EQ(MovieFileWriter::removeAbandonedParts(dir, runStart), 1);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir + "/" + c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir + "/.A007.mov.part-x3Zq9P"));
  fs::remove_all(dir);
}

}  // namespace
