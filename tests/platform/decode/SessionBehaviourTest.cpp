/*
 * Checks what a caller of the decompression session sees besides the pixels: which tracking flags
 * arrive and in how many calls, which status comes with them, and when queued frames are released.
 * A frame is queued with decodeFrame under its display time and is delivered once
 * setNonScheduledDisplayTime names that time. The tests use a new B-frame movie each, and a
 * wrapper around its source swaps in broken samples or a broken configuration. Statistics and the
 * last error of the session confirm what happened inside.
 */
#include <gtest/gtest.h>

#include <string>

#include "decode_test/Harness.h"
#include "decode_test/ReferenceMovie.h"
#include "platform/decode/DecompressionSession.h"

namespace {

using namespace decode_test;
using namespace platform::decode;

// Passes everything through except what a test replaces.
class AlteredSource : public SampleSource {
 public:
  explicit AlteredSource(SampleSource& inner) : inner_(inner) {}
  int32_t timeScale() const override { return inner_.timeScale(); }
  int64_t sampleCount() const override { return inner_.sampleCount(); }
  bool sampleBytes(int64_t sample, std::vector<uint8_t>& bytes) override {
    if (sample == brokenSample) {
      bytes = brokenBytes;
      return true;
    }
    return inner_.sampleBytes(sample, bytes);
  }
  int64_t decodeTime(int64_t sample) const override { return inner_.decodeTime(sample); }
  int64_t displayOffset(int64_t sample) const override { return inner_.displayOffset(sample); }
  int64_t sampleDuration(int64_t sample) const override { return inner_.sampleDuration(sample); }
  bool isSyncSample(int64_t sample) const override { return inner_.isSyncSample(sample); }
  int64_t syncSampleAtOrBefore(int64_t sample) const override { return inner_.syncSampleAtOrBefore(sample); }
  std::vector<uint8_t> avcC() const override { return avcCOverride.empty() ? inner_.avcC() : avcCOverride; }
  uint32_t codedWidth() const override { return inner_.codedWidth(); }
  uint32_t codedHeight() const override { return inner_.codedHeight(); }

  // Samples are numbered from 1, so the default 0 matches none and the wrapper changes nothing
  // until a test sets it.
  int64_t brokenSample = 0;
  std::vector<uint8_t> brokenBytes;
  // Empty means that the inner source's record is used, so an empty record can't be tried through
  // this field.
  std::vector<uint8_t> avcCOverride;

 private:
  SampleSource& inner_;
};

// The movie is made anew for each test. Sources and harnesses refer to movie_->source without
// owning it, and as locals of the test body they are gone before the movie is.
class SessionBehaviour : public testing::Test {
 protected:
  void SetUp() override {
    movie_ = makeFixture(Kind::BFrames);
    ASSERT_TRUE(movie_->error.empty()) << movie_->error;
  }
  // Frames are matched by display time and not by sample number, so the time must be exactly the
  // one that the source reports, in its own time scale.
  FrameTime timeOf(int64_t sample) const {
    FrameTime t;
    t.value = movie_->source->displayTime(sample);
    t.scale = movie_->source->timeScale();
    return t;
  }
  std::unique_ptr<Movie> movie_;
};

TEST_F(SessionBehaviour, OneLastCallEmitsThePictureAndReleasesTheSource) {
  Harness harness(*movie_->source);
  ASSERT_TRUE(harness.ready());
  // The step from 4 back to 2 also makes the session serve an earlier sample after a later one.
  for (const int64_t sample : {int64_t(1), int64_t(4), int64_t(2)}) {
    FrameRecord record;
    auto picture = harness.picture(sample, record);
    ASSERT_TRUE(picture) << sample;
    // The expected list has a single element: picture, release of the source bytes and last call
    // must arrive together in one callback, not spread over several.
    EXPECT_EQ(record.flagsPerCall,
              std::vector<uint32_t>{kTrackingEmittingFrame | kTrackingReleaseSourceData | kTrackingLastCall});
    EXPECT_EQ(record.status, kDecodeNoError);
    EXPECT_TRUE(record.pictureSeenBeforeDone);
    EXPECT_TRUE(record.releaseSeenBeforeDone);
    EXPECT_TRUE(record.sourceReleased);
    EXPECT_EQ(record.width, 184u);
    EXPECT_EQ(record.height, 136u);
    // Two bytes per pixel without padding: 184 * 2 = 368.
    EXPECT_EQ(record.bytesPerRow, 368u);
    EXPECT_TRUE(*picture == movie_->referenceOf(sample)) << sample;
  }
  EXPECT_EQ(harness.session().statistics().picturesEmitted, 3);
}

TEST_F(SessionBehaviour, RefusesFramesItCannotPlace) {
  Harness harness(*movie_->source);
  ASSERT_TRUE(harness.ready());
  FrameRecord record;
  const uint8_t bytes[8] = {};
  FrameTime notAFrame = timeOf(1);
  // One unit of the time scale past a real display time, where no frame of this movie is expected
  // to start.
  notAFrame.value += 1;
  EXPECT_EQ(harness.session().decodeFrame(bytes, sizeof bytes, notAFrame, &record), kDecodeBadParameter);
  EXPECT_EQ(harness.session().decodeFrame(nullptr, 8, timeOf(1), &record), kDecodeBadParameter);
  EXPECT_EQ(harness.session().decodeFrame(bytes, 0, timeOf(1), &record), kDecodeBadParameter);
  // Naming a time at which nothing is shown is no error, unlike queuing a frame for it.
  EXPECT_EQ(harness.session().setNonScheduledDisplayTime(notAFrame.value), kDecodeNoError);
  EXPECT_TRUE(record.flagsPerCall.empty());  // the caller keeps and frees its bytes
}

TEST_F(SessionBehaviour, QueuedFramesWaitForTheirOwnDisplayTime) {
  Harness harness(*movie_->source);
  ASSERT_TRUE(harness.ready());
  // The records hold the source bytes that are passed to decodeFrame by pointer. They must stay in
  // place and unchanged until the session has given the release flag.
  FrameRecord first, second;
  ASSERT_TRUE(movie_->source->sampleBytes(1, first.source));
  ASSERT_TRUE(movie_->source->sampleBytes(3, second.source));
  DecompressionSession& session = harness.session();
  ASSERT_EQ(session.decodeFrame(first.source.data(), uint32_t(first.source.size()), timeOf(1), &first), 0);
  ASSERT_EQ(session.decodeFrame(second.source.data(), uint32_t(second.source.size()), timeOf(3), &second), 0);
  // A display time in another scale names the same frame: twice the media's.
  const int32_t scale = movie_->source->timeScale() * 2;
  ASSERT_EQ(session.setNonScheduledDisplayTime(movie_->source->displayTime(3) * 2, scale), 0);
  // Sample 3 was queued second but is delivered first. The display time alone decides, and sample
  // 1 must stay queued until its own time is named.
  EXPECT_TRUE(second.done.load());
  EXPECT_FALSE(first.done.load());
  // Without a second argument the time counts in the media's own scale.
  ASSERT_EQ(session.setNonScheduledDisplayTime(movie_->source->displayTime(1)), 0);
  EXPECT_TRUE(first.done.load());
  EXPECT_TRUE(first.pixels == movie_->referenceOf(1));
  EXPECT_TRUE(second.pixels == movie_->referenceOf(3));
}

TEST_F(SessionBehaviour, EndingTheSessionGivesQueuedFramesTheirLastCall) {
  // Declared outside the block because the last call comes while the harness is being destroyed,
  // and it writes into this record and refers to its source bytes.
  FrameRecord record;
  {
    Harness harness(*movie_->source);
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(movie_->source->sampleBytes(2, record.source));
    ASSERT_EQ(harness.session().decodeFrame(record.source.data(), uint32_t(record.source.size()), timeOf(2),
                                            &record),
              0);
  }
  // No display time was ever named, so the emitting flag must be missing. The release flag must
  // still come, or the caller would never know that it may free its bytes.
  EXPECT_EQ(record.flagsPerCall, std::vector<uint32_t>{kTrackingReleaseSourceData | kTrackingLastCall});
  EXPECT_EQ(record.status, kDecodeCancelled);
  EXPECT_TRUE(record.pixels.empty());
}

TEST_F(SessionBehaviour, ABrokenSampleGetsNoPictureAndTheNextSyncSampleDecodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // The first length claims 99 bytes where 2 follow, and the second sample holds one unit of
  // length zero. Both fail on framing, so their messages describe the bytes, while the third can
  // only be reported by its sample number.
  const Case cases[] = {
      {"length past the end", {0, 0, 0, 99, 0x41, 0x9a}, "claims 99 bytes"},
      {"no NAL unit", {0, 0, 0, 0}, "holds no NAL unit"},
      // Well framed, but only an access unit delimiter: the decoder takes it
      // and never gives a picture for it.
      {"no slice", {0, 0, 0, 2, 0x09, 0xf0}, "sample 5"},
  };
  for (const Case& c : cases) {
    AlteredSource source(*movie_->source);
    source.brokenSample = 5;
    source.brokenBytes = c.bytes;
    Harness harness(source);
    ASSERT_TRUE(harness.ready());
    FrameRecord record;
    EXPECT_FALSE(harness.picture(5, record)) << c.name;
    EXPECT_EQ(record.status, kDecodeCodecError) << c.name;
    // The last call carries no emitting flag, but it still hands the bytes back, so a failed frame
    // is freed the same way as a good one.
    EXPECT_EQ(record.flagsPerCall, std::vector<uint32_t>{kTrackingReleaseSourceData | kTrackingLastCall});
    EXPECT_NE(harness.session().lastError().find(c.message), std::string::npos)
        << harness.session().lastError();
    // Decoding can begin afresh at a sync sample, so nothing from the broken sample 5 is needed
    // for this picture.
    const int64_t nextSync = 13;
    ASSERT_TRUE(movie_->source->isSyncSample(nextSync));
    auto after = harness.picture(nextSync);
    ASSERT_TRUE(after) << c.name;
    EXPECT_TRUE(*after == movie_->referenceOf(nextSync)) << c.name;
    // Still one after the second request: going on to sample 13 must not count the broken sample
    // again.
    EXPECT_EQ(harness.session().statistics().samplesFailed, 1);
  }
}

TEST_F(SessionBehaviour, RefusesABrokenConfiguration) {
  AlteredSource source(*movie_->source);
  // The record ends right after a length field that claims 200 bytes, so none of them are there.
  source.avcCOverride = {1, 0x64, 0, 0x1e, 0xff, 0xe1, 0, 200};
  auto created = DecompressionSession::create(source, recordingCallback, nullptr);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().find("avcC: sequence parameter set 1 of 1 claims 200 bytes"), std::string::npos)
      << created.error();
  // A session can't be made without a callback, even over a good source.
  EXPECT_FALSE(DecompressionSession::create(*movie_->source, nullptr, nullptr));
  SessionOptions small;
  // The picture has 184 * 136 = 25024 pixels, so this limit is too small by exactly one.
  small.maxPixels = 184 * 136 - 1;
  auto tooLarge = DecompressionSession::create(*movie_->source, recordingCallback, nullptr, small);
  ASSERT_FALSE(tooLarge);
  EXPECT_NE(tooLarge.error().find("184x136 is larger than"), std::string::npos) << tooLarge.error();
}

}  // namespace
