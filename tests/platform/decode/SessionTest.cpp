/*
 * Compares every picture that a session delivers with reference pictures, for several kinds of
 * movie, thread counts and ways of upsampling chroma. Three orders of asking are run over each
 * combination: decode order, display order from several starting points, and a random order that
 * makes the session seek. The first two also check the session's counters, because right pictures
 * alone would not show that it had started over or fed samples twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "decode_test/AvformatSource.h"
#include "decode_test/Fixtures.h"
#include "decode_test/Harness.h"
#include "decode_test/ReferenceMovie.h"
#include "platform/decode/DecompressionSession.h"

namespace {

using namespace decode_test;
using namespace platform::decode;

// Two values are enough for a case: the chroma mode is then bicubic.
struct SessionCase {
  Kind kind;
  uint32_t threads;
  ChromaUpsampling chroma = ChromaUpsampling::Bicubic;
};

class SessionPictures : public testing::TestWithParam<SessionCase> {
 protected:
  void SetUp() override {
    movie_ = makeFixture(GetParam().kind, GetParam().chroma);
    ASSERT_TRUE(movie_->error.empty()) << movie_->error;
  }
  SessionOptions options() const {
    SessionOptions o;
    // One number drives both the decoder and the colour conversion, so a case with 4 threads runs
    // both in parallel.
    o.decoderThreads = GetParam().threads;
    o.chroma = GetParam().chroma;
    o.conversionThreads = GetParam().threads;
    return o;
  }
  // Asks for the samples in order and compares each picture with the reference.
  void expectPictures(Harness& harness, const std::vector<int64_t>& samples) {
    for (const int64_t sample : samples) {
      auto picture = harness.picture(sample);
      ASSERT_TRUE(picture) << "sample " << sample << ": " << harness.session().lastError();
      // The reference pictures lie in display order, so the sample number is first turned into its
      // place in that order.
      ASSERT_TRUE(*picture == movie_->reference[movie_->displayPosition[sample]]) << "sample " << sample;
    }
  }
  std::unique_ptr<Movie> movie_;
};

TEST_P(SessionPictures, DecodeOrderFeedsEachSampleOnce) {
  Harness harness(*movie_->source, options());
  ASSERT_TRUE(harness.ready());
  std::vector<int64_t> samples(movie_->displayOrder.size());
  // Sample numbers start at 1 while the index starts at 0.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int64_t>(i + 1);
  expectPictures(harness, samples);
  const SessionStatistics stats = harness.session().statistics();
  EXPECT_EQ(stats.starts, 1);
  // Equal counts mean that nothing was decoded again, even where B-frames make the pictures come
  // out in another order than the samples went in.
  EXPECT_EQ(stats.samplesFed, static_cast<int64_t>(samples.size()));
}

TEST_P(SessionPictures, DisplayOrderFromInPoints) {
  const size_t count = movie_->displayOrder.size();
  // These are places in display order, not sample numbers; the last one leaves just three pictures
  // to deliver. Each gets a new session, so one start per in point is the least possible.
  for (const size_t inPoint : {size_t(0), size_t(5), size_t(12), count - 3}) {
    Harness harness(*movie_->source, options());
    ASSERT_TRUE(harness.ready());
    expectPictures(harness,
                   std::vector<int64_t>(movie_->displayOrder.begin() + inPoint, movie_->displayOrder.end()));
    // In display order the session never needs to start over once it runs.
    EXPECT_EQ(harness.session().statistics().starts, 1) << "in point " << inPoint;
  }
}

TEST_P(SessionPictures, FirstPictureAfterEverySeek) {
  std::vector<int64_t> samples;
  for (int64_t s = 1; s <= movie_->source->sampleCount(); ++s) samples.push_back(s);
  // The fixed seed keeps the shuffled order the same from run to run, so a failing seek can be
  // repeated.
  std::mt19937 random(20261218);
  std::shuffle(samples.begin(), samples.end(), random);
  Harness harness(*movie_->source, options());
  ASSERT_TRUE(harness.ready());
  expectPictures(harness, samples);
  // Asking again for a picture already handed back is a real miss.
  expectPictures(harness, {samples.front(), samples.front()});
}

INSTANTIATE_TEST_SUITE_P(Movies, SessionPictures,
                         testing::Values(SessionCase{Kind::Plain, 1}, SessionCase{Kind::BFrames, 1},
                                         SessionCase{Kind::NoRestriction, 1}, SessionCase{Kind::Plain, 4},
                                         SessionCase{Kind::BFrames, 4}, SessionCase{Kind::NoRestriction, 4},
                                         SessionCase{Kind::Plain, 1, ChromaUpsampling::Repeat},
                                         SessionCase{Kind::BFrames, 4, ChromaUpsampling::Repeat}),
                         [](const testing::TestParamInfo<SessionCase>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores. The chroma suffix keeps apart the two plain cases with
                           // one thread, which would otherwise both end in Threads1.
                           return std::string(kindName(info.param.kind)) + "Threads" +
                                  std::to_string(info.param.threads) +
                                  (info.param.chroma == ChromaUpsampling::Repeat ? "RepeatedChroma" : "");
                         });

}  // namespace
