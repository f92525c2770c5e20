// Sound descriptions the camera's fixtures do not have: versions 1 and 2,
// 'wave' with a codec configuration, big-endian PCM.
#include <gtest/gtest.h>

#include "platform/movie/SampleDescription.h"
#include "tools/cardmaker/AtomEdit.h"

using namespace platform::movie;
using platform::Bytes;

namespace {

// An 'stsd' payload holding one sound entry of the given format, version
// fields and extension atoms.
Bytes soundStsd(const char (&format)[5], uint16_t version, const Bytes& fields, const Bytes& extensions) {
  ByteWriter entry;
  entry.u32(0);
  entry.u32(fourcc(format));
  entry.zeros(6);
  entry.u16(1);
  entry.u16(version);
  entry.u16(0);
  entry.u32(0);
  entry.bytes(fields);
  entry.bytes(extensions);
  entry.patch32(0, static_cast<uint32_t>(entry.size()));
  ByteWriter stsd;
  stsd.u32(0);
  stsd.u32(1);
  stsd.bytes(entry.buffer());
  return stsd.take();
}

Bytes v0Fields(uint16_t channels, uint16_t bits, uint32_t rate) {
  ByteWriter w;
  w.u16(channels);
  w.u16(bits);
  w.u16(0);
  w.u16(0);
  w.u32(rate << 16);
  return w.take();
}

TEST(SoundDescription, VersionsAndExtensions) {
  // Version 1 AAC with its configuration inside 'wave'.
  ByteWriter v1;
  v1.bytes(v0Fields(2, 16, 44100));
  v1.u32(1024);  // samples per packet
  v1.u32(0);
  v1.u32(0);
  v1.u32(2);
  Bytes wave = cardmaker::makeAtom(
      "wave", cardmaker::concat({cardmaker::makeAtom("frma", {'m', 'p', '4', 'a'}),
                                 cardmaker::makeAtom("esds", Bytes(20, 7)), Bytes{0, 0, 0, 0, 0, 0, 0, 0}}));
  auto aac = parseFirstSampleDescription(soundStsd("mp4a", 1, v1.take(), wave), fourcc("soun"));
  ASSERT_TRUE(aac) << aac.error();
  ASSERT_TRUE(aac->sound);
  auto asbd = aac->sound->streamDescription();
  ASSERT_TRUE(asbd);
  EXPECT_EQ(asbd->mFormatID, fourcc("aac "));
  EXPECT_EQ(asbd->mFramesPerPacket, 1024u);
  EXPECT_EQ(asbd->mSampleRate, 44100.0);
  EXPECT_EQ(aac->sound->magicCookie.size(), wave.size() - 8);
  EXPECT_EQ(aac->sound->pcmBytesPerFrame(), 0u);

  // Version 2 with 24-bit big-endian integer samples, six channels.
  ByteWriter v2;
  v2.u16(3);
  v2.u16(16);
  v2.u16(0xFFFE);
  v2.u16(0);
  v2.u32(65536);
  v2.u32(72);
  v2.u64(0x40E7700000000000ull);  // 48000.0
  v2.u32(6);
  v2.u32(0x7F000000);
  v2.u32(24);
  v2.u32(kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked);
  v2.u32(18);
  v2.u32(1);
  auto lpcm = parseFirstSampleDescription(soundStsd("lpcm", 2, v2.take(), {}), fourcc("soun"));
  ASSERT_TRUE(lpcm && lpcm->sound);
  asbd = lpcm->sound->streamDescription();
  ASSERT_TRUE(asbd);
  EXPECT_EQ(asbd->mSampleRate, 48000.0);
  EXPECT_EQ(asbd->mChannelsPerFrame, 6u);
  EXPECT_EQ(asbd->mBitsPerChannel, 24u);
  EXPECT_EQ(asbd->mBytesPerFrame, 18u);
  EXPECT_TRUE(asbd->mFormatFlags & kAudioFormatFlagIsBigEndian);
  EXPECT_EQ(lpcm->sound->channelLayout().size(), 12u);  // discrete, made from the count

  // Big-endian 16-bit PCM of version 0, and a truncated entry.
  auto twos = parseFirstSampleDescription(soundStsd("twos", 0, v0Fields(1, 16, 48000), {}), fourcc("soun"));
  ASSERT_TRUE(twos && twos->sound);
  EXPECT_TRUE(twos->sound->streamDescription()->mFormatFlags & kAudioFormatFlagIsBigEndian);
  Bytes cut = soundStsd("twos", 0, v0Fields(1, 16, 48000), {});
  cut.resize(cut.size() - 10);
  EXPECT_FALSE(parseFirstSampleDescription(cut, fourcc("soun")));
}

}  // namespace
