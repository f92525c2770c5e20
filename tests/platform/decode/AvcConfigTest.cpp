/*
 * Checks three pure functions that stand before the decoder: the parser of the avcC record, the
 * check of the length-prefixed units in a sample, and the reorder depth worked out from display
 * times. Most cases sit in tables of literal bytes, and each failure names its case. Broken
 * records must be refused with a message that gives the reason and the numbers, so a change of
 * wording in the parser shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/decode/AvcConfig.h"
#include "platform/decode/SampleSource.h"

namespace {

using platform::decode::checkSampleFraming;
using platform::decode::parseAvcConfig;
using platform::decode::reorderDepth;
using Bytes = std::vector<uint8_t>;

// The record is 17 bytes long, and the broken cases below patch or cut it by offset. Adding or
// removing a byte here shifts those offsets and the byte counts in the expected messages.
const Bytes kGood = {
    0x01,                    // version
    0x64, 0x00, 0x1e,        // profile High, compatibility, level 3.0
    0xff,                    // reserved | length size 4
    0xe1,                    // reserved | 1 SPS
    0x00, 0x04,              // SPS length
    0x67, 0x64, 0x00, 0x1e,  // SPS (type 7)
    0x01,                    // 1 PPS
    0x00, 0x02,              // PPS length
    0x68, 0xee,              // PPS (type 8)
};

TEST(AvcConfig, ReadsTheRecord) {
  auto config = parseAvcConfig(kGood);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->profile, 0x64);
  EXPECT_EQ(config->level, 0x1e);
  EXPECT_EQ(config->nalLengthSize, 4);
  ASSERT_EQ(config->sequenceParameterSets.size(), 1u);
  EXPECT_EQ(config->sequenceParameterSets[0], (Bytes{0x67, 0x64, 0x00, 0x1e}));
  ASSERT_EQ(config->pictureParameterSets.size(), 1u);
  EXPECT_EQ(config->pictureParameterSets[0], (Bytes{0x68, 0xee}));
}

TEST(AvcConfig, ParameterSetsMayLiveInTheSamples) {
  // The low five bits of 0xe0 give a count of zero sequence sets, and the final 0x00 a count of
  // zero picture sets. These 7 bytes are the shortest record that is accepted.
  Bytes noSets = {0x01, 0x64, 0x00, 0x1e, 0xff, 0xe0, 0x00};
  auto config = parseAvcConfig(noSets);
  ASSERT_TRUE(config) << config.error();
  EXPECT_TRUE(config->sequenceParameterSets.empty());
  EXPECT_TRUE(config->pictureParameterSets.empty());
}

TEST(AvcConfig, RefusesBrokenRecordsWithTheReason) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  auto with = [](size_t at, uint8_t value) {
    Bytes b = kGood;
    b[at] = value;
    return b;
  };
  // The numbers follow from the offsets in kGood. A length of 0x40 at offset 7 claims 64 bytes,
  // but only 17 - 8 = 9 follow the length field. 0xfe ends in the bits 10, which means 2 + 1 = 3
  // length bytes. With two sequence sets announced, the parser takes the bytes 0x01 0x00 at offset
  // 12 for the second length, which gives 256.
  const Case cases[] = {
      {"empty", {}, "shorter than its 7-byte header"},
      {"version", with(0, 2), "configuration version 2"},
      {"length size 3", with(4, 0xfe), "3 bytes is not allowed"},
      {"SPS too long", with(7, 0x40), "claims 64 bytes, 9 left"},
      {"SPS of wrong type", with(8, 0x68), "NAL unit type 8, expected 7"},
      {"PPS count cut off", Bytes(kGood.begin(), kGood.begin() + 12), "count is cut off"},
      {"PPS length cut off", Bytes(kGood.begin(), kGood.begin() + 14),
       "length field at offset 13 is cut off"},
      {"PPS too long", with(14, 3), "claims 3 bytes, 2 left"},
      {"two SPS announced", with(5, 0xe2), "sequence parameter set 2 of 2 claims 256 bytes"},
  };
  for (const Case& c : cases) {
    auto config = parseAvcConfig(c.bytes);
    ASSERT_FALSE(config) << c.name;
    EXPECT_NE(config.error().find(c.message), std::string::npos) << c.name << ": " << config.error();
  }
}

TEST(AvcConfig, SampleFraming) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint8_t lengthSize;
    bool ok;
  };
  // A unit of length zero is tolerated beside a real one, but a sample must hold at least one unit
  // with content. The lengths must also use up the sample exactly: after the one-byte unit in "cut
  // length", two bytes are left where a four-byte length is needed.
  const Case cases[] = {
      {"two units", {0, 0, 0, 1, 0x65, 0, 0, 0, 2, 0x41, 0x00}, 4, true},
      {"two-byte lengths", {0, 1, 0x65}, 2, true},
      {"empty unit beside a real one", {0, 0, 0, 0, 0, 0, 0, 1, 0x65}, 4, true},
      {"only empty units", {0, 0, 0, 0}, 4, false},
      {"overrun", {0, 0, 0, 9, 0x65}, 4, false},
      {"cut length", {0, 0, 0, 1, 0x65, 0, 0}, 4, false},
      {"empty sample", {}, 4, false},
      {"bad length size", {0, 0, 0, 1, 0x65}, 3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bool(checkSampleFraming(c.bytes.data(), c.bytes.size(), c.lengthSize)), c.ok) << c.name;
  }
}

TEST(ReorderDepth, FromDisplayTimesInDecodeOrder) {
  struct Case {
    const char* name;
    std::vector<int64_t> displayTimes;
    uint32_t depth;
  };
  // The depth is the largest number of pictures that come earlier in decode order but are shown
  // later. In the pyramid, time 1 arrives after 4 and 2, which gives 2; in I P B B, the times 1
  // and 2 each wait behind 3 only, which gives 1.
  const Case cases[] = {
      {"no reordering", {0, 1, 2, 3, 4}, 0},
      {"I P B B", {0, 3, 1, 2, 6, 4, 5}, 1},
      {"B pyramid", {0, 4, 2, 1, 3, 8, 6, 5, 7}, 2},
      {"empty", {}, 0},
      {"offset start", {1024, 3072, 2048, 1536, 2560}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(reorderDepth(c.displayTimes), c.depth) << c.name;
}

}  // namespace
