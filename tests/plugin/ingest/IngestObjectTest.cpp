// The ingest session in this process, driven as the host drives it: each
// getNextMedia on a worker thread while the main thread runs the run loop
// (where the session opens its movie).
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "peers/tavlo-host/HostRecord.h"
#include "platform/foundation/RunLoop.h"
#include "plugin/Tavlo_Clip.h"
#include "plugin/Tavlo_IngestObject.h"
#include "tests/support/IngestFixture.h"

namespace {

using platform::PlistValue;

PlistValue pathSet(const std::string& path) { return tavlo_host::ingestPathSet(path); }

// The record of one call, handing its buffers back when it goes.
struct Delivery {
  // The braces value-initialise the record, since the destructor passes it to disposeRecord even
  // when getNextMedia refused the call or was never given the record.
  MIORADPlugInMediaSpecifier record{};
  // Neither 0 nor -50, the two results the tests look for, so a status that was never set cannot
  // pass for either.
  int32_t status = -1;
  Delivery() = default;
  // A copy would hand the same buffers back a second time, so a Delivery stays where it was made.
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
  ~Delivery() { tavlo_host::disposeRecord(record); }
  // Copies the bytes out, so the picture can be kept after the record has given its buffer back.
  platform::Bytes picture() const {
    return platform::Bytes(record.mVideoData, record.mVideoData + record.mVideoDataSize);
  }
};

// Returns only once getNextMedia has returned. The worker writes d.status, then sets done, then
// wakes the loop, so the condition already holds when the main thread looks at it again. Without
// the wake, the main loop could go on waiting after the call was over.
void deliver(radhost::MIORADIngestObject& session, Delivery& d, bool withRecord = true) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    d.status = session.getNextMedia(withRecord ? &d.record : nullptr, nullptr);
    done.store(true);
    platform::RunLoop::main().wake();
  });
  // The limit bounds only the running of the loop. The join still waits for the call itself, and
  // it has to: the worker holds d and done by reference, and d.status is read after it.
  platform::RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(120));
  worker.join();
}

class IngestObjectTest : public IngestTest {
 protected:
  // Gives back a session with its path and both points set, ready for its first getNextMedia. The
  // in point is a fraction of a second: 3 * 1001 over 30000 is the start of the fourth frame when
  // a frame lasts 1001/30000. The out point stays at 0/1, with which the reordering test still
  // expects the whole movie. Zero processors means the setter is not called at all.
  std::unique_ptr<Tavlo_IngestObject> session(const std::string& path, int64_t inNumerator = 0,
                                              int64_t inDenominator = 1, uint32_t processors = 0) {
    auto s = std::make_unique<Tavlo_IngestObject>();
    EXPECT_EQ(s->initialize(nullptr), 0);
    if (processors) s->setNumberOfProcessors(processors);
    const PlistValue set = pathSet(path);
    EXPECT_EQ(s->setPathSet(&set, nullptr), 0);
    const MIORADTime64Specification in{inNumerator, inDenominator}, out{0, 1};
    EXPECT_EQ(s->setInPoint(&in, nullptr), 0);
    EXPECT_EQ(s->setOutPoint(&out, nullptr), 0);
    return s;
  }
  static cardmaker::MovieSpec small(int frames, int audioChannels) {
    cardmaker::MovieSpec spec = smallHD();
    spec.frames = frames;
    spec.audioChannels = audioChannels;
    return spec;
  }
};

TEST_F(IngestObjectTest, BadArgumentsGiveParamErr) {
  const std::string path = cardClip("KV_0001", small(2, 0));
  auto s = session(path);
  Delivery none;
  deliver(*s, none, /*withRecord=*/false);
  EXPECT_EQ(none.status, -50);

  // No path: nothing to open, and the record stays as it was.
  Tavlo_IngestObject bare;
  ASSERT_EQ(bare.initialize(nullptr), 0);
  Delivery untouched;
  // All zero but for one marker value, so that a refused call that wrote to the record would show.
  std::memset(&untouched.record, 0, sizeof untouched.record);
  untouched.record.mTimecodeFrameNumber = 77;
  deliver(bare, untouched);
  EXPECT_EQ(untouched.status, -50);
  EXPECT_EQ(untouched.record.mTimecodeFrameNumber, 77u);

  EXPECT_EQ(s->setInPoint(nullptr, nullptr), -50);
  EXPECT_EQ(s->setOutPoint(nullptr, nullptr), -50);
  // Four ways to lack a path: no set, an empty outer list, an outer list holding an empty one, and
  // a well-formed set whose path has been replaced by a default value.
  PlistValue emptyList(PlistValue::Array{});
  PlistValue holdingEmpty(PlistValue::Array{});
  holdingEmpty.append(PlistValue(PlistValue::Array{}));
  PlistValue noPath = pathSet(path);
  noPath.array()->at(0).array()->at(0) = PlistValue();
  const PlistValue* bads[] = {nullptr, &emptyList, &holdingEmpty, &noPath};
  // The session already has a good path, so each refusal must also leave that one in place: the
  // set has to be checked before the old path is let go.
  for (const PlistValue* bad : bads) {
    EXPECT_EQ(s->setPathSet(bad, nullptr), -50);
    EXPECT_EQ(s->path(), path);
  }
}

TEST_F(IngestObjectTest, DescriptionsOnlyInTheFirstDelivery) {
  auto s = session(cardClip("KV_0001", small(3, 2)));
  {
    // Every record names the session's one audio buffer list: the host takes
    // each record's sound before it asks for the next.
    Delivery first;
    deliver(*s, first);
    ASSERT_EQ(first.status, 0);
    EXPECT_NE(first.record.mImageDescription, nullptr);
    ASSERT_NE(first.record.mAudioStreamBasicDescription, nullptr);
    // A 64-bit sample rate and eight 32-bit fields: 8 + 8 * 4 = 40 bytes.
    EXPECT_EQ(first.record.mAudioStreamBasicDescriptionSize, 40u);
    EXPECT_NE(first.record.mAudioChannelLayout, nullptr);
    EXPECT_GT(first.record.mAudioChannelLayoutSize, 0u);
    EXPECT_EQ(first.record.mAudioMagicCookie, nullptr);  // PCM has none
  }
  Delivery second;
  deliver(*s, second);
  ASSERT_EQ(second.status, 0);
  const auto& r = second.record;
  EXPECT_EQ(r.mImageDescription, nullptr);
  EXPECT_EQ(r.mAudioStreamBasicDescription, nullptr);
  EXPECT_EQ(r.mAudioStreamBasicDescriptionSize, 0u);
  EXPECT_EQ(r.mAudioChannelLayout, nullptr);
  EXPECT_EQ(r.mAudioChannelLayoutSize, 0u);
  EXPECT_EQ(r.mAudioMagicCookie, nullptr);
  EXPECT_EQ(r.mAudioMagicCookieSize, 0u);
  // Both kinds of buffer go back through the session's buffer manager.
  EXPECT_NE(r.mVideoBufferManager, nullptr);
  EXPECT_EQ(r.mVideoDisposeRefCon2, r.mVideoData);
  EXPECT_NE(r.mAudioBufferManager, nullptr);
  EXPECT_EQ(r.mVideoSourceTime, -1);
  EXPECT_EQ(r.mAudioSourceTime, -1);
}

TEST_F(IngestObjectTest, InPointInsideTheGroupPrimesOnce) {
  // Sync samples every 12: an in point three samples after the first.
  auto s = session(cardClip("KV_0001", small(7, 0)), 3 * 1001, 30000, /*processors=*/1);
  // Declared after the session, so it is destroyed first and its buffers go back while the
  // session's buffer manager still exists.
  Delivery first;
  deliver(*s, first);
  ASSERT_EQ(first.status, 0);
  ASSERT_NE(s->session(), nullptr);
  // The wanted picture is sample 3, but decoding has to begin at the sync sample before it, so
  // samples 0, 1, 2 and 3 are fed.
  EXPECT_EQ(s->session()->statistics().samplesFed, 4);
  // Output time is counted from the in point, not from the start of the movie.
  EXPECT_EQ(first.record.mVideoOutputTime, 0);
  for (int i = 0; i < 2; ++i) {
    Delivery next;
    deliver(*s, next);
    ASSERT_NE(next.record.mVideoData, nullptr);
  }
  // One more sample for each further picture, 4 + 2 = 6, and still a single start: the lead-in
  // from the sync sample is not repeated for each delivery.
  EXPECT_EQ(s->session()->statistics().samplesFed, 6);
  EXPECT_EQ(s->session()->statistics().starts, 1);
}

TEST_F(IngestObjectTest, ReorderedFramesWaitOnlyUntilTheirTurn) {
  auto spec = small(8, 0);
  spec.bframes = true;
  const std::string path = cardClip("KV_0001", spec);
  auto s = session(path);
  const auto reference = referencePictures(path, 1280 * 720 * 2);
  platform::Bytes pictures;
  // Eight pictures and one more call, which is expected to report the end of the media. The bound
  // also keeps the test from looping for ever if the end is never reported.
  for (int i = 0; i < 9; ++i) {
    Delivery d;
    deliver(*s, d);
    ASSERT_EQ(d.status, 0);
    if (d.record.mEndOfMedia) break;
    auto p = d.picture();
    pictures.insert(pictures.end(), p.begin(), p.end());
  }
  EXPECT_TRUE(pictures == reference);
  // With reordering, a picture can be decoded before its turn and must be held. After the last
  // delivery none may be left over.
  EXPECT_EQ(s->decodedFrameCount(), 0u);
}

TEST_F(IngestObjectTest, StandardDefinitionKeepsItsMatrix) {
  auto spec = small(2, 0);
  spec.width = 640;
  spec.height = 480;
  auto bytes = movie(spec);
  // The tag is changed in the movie's bytes before they are written, so the session meets it as
  // part of the file.
  setMatrixTag(bytes, 6);
  const std::string path = dir + "/sd.mov";
  ASSERT_TRUE(platform::writeFileAtomically(path, bytes));
  auto s = session(path);
  Delivery d;
  deliver(*s, d);
  ASSERT_EQ(d.status, 0);
  ASSERT_NE(d.record.mVideoData, nullptr);
  const auto reference = referencePictures(path, 640 * 480 * 2);
  // The comparison runs for the delivery's length, so only the first of the reference pictures is
  // looked at.
  EXPECT_TRUE(
      std::equal(d.record.mVideoData, d.record.mVideoData + d.record.mVideoDataSize, reference.begin()));
  const auto* description = static_cast<const uint8_t*>(d.record.mImageDescription);
  ASSERT_NE(description, nullptr);
  // The description opens with its own length as a big-endian 32-bit number, which tells how many
  // bytes to hand to readColorTags.
  const uint32_t size =
      uint32_t(description[0]) << 24 | description[1] << 16 | description[2] << 8 | description[3];
  NCLCColorInfo tags;
  ASSERT_EQ(Tavlo_IngestObject::readColorTags(platform::Bytes(description, description + size), &tags), 0);
  EXPECT_EQ(tags.colorParamType, platform::movie::fourcc("nclc"));
  EXPECT_EQ(tags.primaries, 6);
  EXPECT_EQ(tags.transferFunction, 1);
  EXPECT_EQ(tags.matrix, 6);
  // The format code follows the length. 2vuy takes two bytes a pixel, which is why the reference
  // pictures are sized as width * height * 2.
  EXPECT_EQ(std::memcmp(description + 4, "2vuy", 4), 0);
}

TEST_F(IngestObjectTest, ResetStartsAgainWithSound) {
  const std::string path = cardClip("KV_0001", small(4, 2));
  auto s = session(path, 2 * 1001, 30000);
  // Moves the session on from its in point, so that the zero times after the reset show a real
  // return.
  for (int i = 0; i < 2; ++i) {
    Delivery d;
    deliver(*s, d);
    ASSERT_NE(d.record.mVideoData, nullptr);
  }
  // No path or point is given again after the reset: the session has to start over from what it
  // already holds.
  ASSERT_EQ(s->reset(nullptr), 0);
  EXPECT_EQ(s->decodedFrameCount(), 0u);
  Delivery again;
  deliver(*s, again);
  ASSERT_EQ(again.status, 0);
  ASSERT_NE(again.record.mVideoData, nullptr);
  EXPECT_EQ(again.record.mVideoOutputTime, 0);
  EXPECT_EQ(again.record.mNumAudioSamples, 1602u);
  EXPECT_EQ(again.record.mAudioOutputTime, 0);
  EXPECT_EQ(again.record.mTimecodePresent, 1);
  const auto reference = referencePictures(path, 1280 * 720 * 2);
  EXPECT_TRUE(std::equal(again.record.mVideoData, again.record.mVideoData + again.record.mVideoDataSize,
                         reference.begin()));
}

TEST_F(IngestObjectTest, CleanupForgetsThePathUntilGivenAgain) {
  const std::string path = cardClip("KV_0001", small(2, 0));
  auto s = session(path);
  {
    // The inner block hands the record back before cleanup, as its buffers belong to the session's
    // buffer manager.
    Delivery d;
    deliver(*s, d);
    ASSERT_NE(d.record.mVideoData, nullptr);
  }
  ASSERT_EQ(s->cleanup(nullptr), 0);
  EXPECT_FALSE(s->path());
  Delivery refused;
  deliver(*s, refused);
  EXPECT_EQ(refused.status, -50);
  // The same object is used again: initialize and a new path set are enough, without setting the
  // points a second time.
  ASSERT_EQ(s->initialize(nullptr), 0);
  const PlistValue set = pathSet(path);
  ASSERT_EQ(s->setPathSet(&set, nullptr), 0);
  Delivery d;
  deliver(*s, d);
  ASSERT_EQ(d.status, 0);
  EXPECT_NE(d.record.mVideoData, nullptr);
  EXPECT_EQ(d.record.mVideoOutputTime, 0);
}

TEST_F(IngestObjectTest, ClipKeepsOneSessionForItsMovie) {
  const std::string path = cardClip("KV_0001", small(2, 0));
  auto clip = Tavlo_Clip::clipWithMovPath(path, card(), nullptr);
  ASSERT_NE(clip, nullptr);
  auto* first = clip->ingestObject();
  ASSERT_NE(first, nullptr);
  // Both calls must give the same pointer. The caller does not own it, and the path is already set
  // from the clip.
  EXPECT_EQ(clip->ingestObject(), first);
  EXPECT_EQ(static_cast<Tavlo_IngestObject*>(first)->path(), path);
}

}  // namespace
