/*
 * Writes a sample AppleDouble with makeAppleDouble, reads it back with parseAppleDouble and
 * expects the same attributes and fork. The sample also feeds the damage cases, which overwrite or
 * cut bytes of its written form and look for a fitting word in the parser's message. Their offsets
 * follow the layout the writer gives, so a change of that layout means working them out anew.
 */
#include <gtest/gtest.h>

#include "platform/workspace/AppleDouble.h"

namespace {

using platform::AppleDouble;
using platform::Bytes;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

AppleDouble sample() {
  AppleDouble ad;
  Bytes finder(32, 0);
  finder[0] = 'T';
  ad.attributes = {
      {"com.apple.FinderInfo", finder}, {"a", bytes("1")}, {"com.example.long-name", bytes("value")}};
  ad.resourceFork = bytes("fork bytes");
  return ad;
}

TEST(AppleDouble, WrittenFilesReadBackWithEveryAttributeAndTheFork) {
  auto written = platform::makeAppleDouble(sample());
  ASSERT_TRUE(written.ok()) << written.error();
  auto parsed = platform::parseAppleDouble(*written);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->attributes, sample().attributes);
  EXPECT_EQ(parsed->resourceFork, sample().resourceFork);
  // The first 50 bytes are enough to learn the fork's length, with the size of the whole file
  // given beside them. The text "fork bytes" has 10 characters, hence the 10.
  auto length = platform::appleDoubleResourceForkLength(written->data(), 50, written->size());
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(*length, 10u);
}

TEST(AppleDouble, ZeroFinderInfoIsNoAttribute) {
  AppleDouble forkOnly;
  forkOnly.resourceFork = bytes("r");
  auto parsed = platform::parseAppleDouble(*platform::makeAppleDouble(forkOnly));
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->attributes.empty());
}

// Each damaged file fails with a message naming what is wrong, never a crash.
TEST(AppleDouble, DamagedFilesAreRefusedWithTheFieldNamed) {
  const Bytes good = *platform::makeAppleDouble(sample());
  // Overwrites bytes in a copy, so good stays whole for the next case. The index is not checked:
  // at plus the number of new bytes must stay within the file.
  auto patched = [&](size_t at, std::initializer_list<uint8_t> with) {
    Bytes b = good;
    size_t i = at;
    for (uint8_t v : with) b[i++] = v;
    return b;
  };
  struct Case {
    const char* name;
    Bytes data;
    const char* text;
  };
  // Numbers are stored with the high byte first: 7F 00 00 00 is an offset of 2130706432, far past
  // the end, and 40 00 is a count of 16384 attributes.
  const std::vector<Case> cases = {
      {"empty", {}, "truncated"},
      {"magic", patched(0, {0, 0, 0, 0}), "not an AppleDouble"},
      {"version", patched(4, {0, 1, 0, 0}), "version"},
      {"entry count", patched(24, {0xFF, 0xFF}), "entries"},
      {"entry table cut", Bytes(good.begin(), good.begin() + 30), "truncated"},
      {"entry beyond file", patched(30, {0x7F, 0, 0, 0}), "outside the file"},
      {"fork length", patched(46, {0xFF, 0xFF, 0xFF, 0xFF}), "outside the file"},
      {"attribute data", patched(120, {0x7F, 0, 0, 0}), "outside the file"},
      {"attribute count", patched(84 + 34, {0x40, 0}), "runs past"},
  };
  for (const Case& c : cases) {
    auto parsed = platform::parseAppleDouble(c.data);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_NE(parsed.error().find(c.text), std::string::npos) << c.name << ": " << parsed.error();
  }
}

}  // namespace
