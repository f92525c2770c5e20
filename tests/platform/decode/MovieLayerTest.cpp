// The session over the product's own movie reader: an adapter from a video
// media to the session's sample source, the way the plug-in will read it,
// must give the same pictures as the command line.
#include <gtest/gtest.h>

#include "decode_test/Harness.h"
#include "decode_test/ReferenceMovie.h"
#include "platform/decode/DecompressionSession.h"
#include "platform/movie/Movie.h"

namespace {

using namespace decode_test;
using namespace platform::decode;

// Presents one video media as the sample source of a session. It only borrows the media, so the
// opened movie must outlive it, and the media must have a video description, because video()
// dereferences it without asking. Sample numbers are narrowed from 64 to 32 bits on the way to the
// sample tables.
class MediaSource : public SampleSource {
 public:
  explicit MediaSource(const platform::movie::Media& media) : media_(media) {}
  int32_t timeScale() const override { return static_cast<int32_t>(media_.timeScale); }
  int64_t sampleCount() const override { return media_.sampleCount(); }
  bool sampleBytes(int64_t sample, std::vector<uint8_t>& bytes) override {
    auto read = media_.sampleBytes(static_cast<uint32_t>(sample));
    // Only a failed read of the bytes can be reported to the session. Failed lookups of decode
    // time, duration or sync sample come out as 0, which the session can't tell from a real value
    // of 0.
    if (!read) return false;
    bytes = std::move(*read);
    return true;
  }
  int64_t decodeTime(int64_t sample) const override {
    return media_.samples.decodeTime(static_cast<uint32_t>(sample)).value_or(0);
  }
  int64_t displayOffset(int64_t sample) const override {
    return media_.samples.displayOffset(static_cast<uint32_t>(sample));
  }
  int64_t sampleDuration(int64_t sample) const override {
    return media_.samples.decodeDuration(static_cast<uint32_t>(sample)).value_or(0);
  }
  bool isSyncSample(int64_t sample) const override {
    return media_.samples.isSync(static_cast<uint32_t>(sample));
  }
  int64_t syncSampleAtOrBefore(int64_t sample) const override {
    return media_.samples.syncSampleAtOrBefore(static_cast<uint32_t>(sample)).value_or(0);
  }
  std::vector<uint8_t> avcC() const override { return video().avcC; }
  uint32_t codedWidth() const override { return video().width; }
  uint32_t codedHeight() const override { return video().height; }

 private:
  const platform::movie::VideoDescription& video() const { return *media_.description->video; }
  const platform::movie::Media& media_;
};

// Both the plain movie and the one with B-frames are run, since only reordering makes decode order
// and display order differ.
TEST(MovieLayer, SessionOverTheMovieReaderGivesTheReferencePictures) {
  for (const Kind kind : {Kind::Plain, Kind::BFrames}) {
    auto movie = makeFixture(kind);
    ASSERT_TRUE(movie->error.empty()) << movie->error;
    auto opened = platform::movie::Movie::open(movie->folder.file("clip.mov"));
    ASSERT_TRUE(opened) << opened.error();
    const platform::movie::Track* track = opened->firstTrack(0x76696465);  // 'vide'
    ASSERT_NE(track, nullptr);
    // This must hold before the source is built, as its avcC and coded size are read through the
    // video description.
    ASSERT_TRUE(track->media.description && track->media.description->video);
    MediaSource source(track->media);
    // The samples asked for below are numbered by the fixture's own source, so both readers must
    // at least agree on how many there are.
    ASSERT_EQ(source.sampleCount(), movie->source->sampleCount());
    Harness harness(source);
    ASSERT_TRUE(harness.ready());
    // Display order from the start, the order the ingest delivers in.
    for (const int64_t sample : movie->displayOrder) {
      auto picture = harness.picture(sample);
      ASSERT_TRUE(picture) << kindName(kind) << " sample " << sample << ": " << harness.session().lastError();
      ASSERT_TRUE(*picture == movie->referenceOf(sample)) << kindName(kind) << " sample " << sample;
    }
  }
}

}  // namespace
