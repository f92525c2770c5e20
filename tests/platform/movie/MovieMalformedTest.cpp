// Broken files give an error that names the atom, never a crash.
#include <gtest/gtest.h>

#include "platform/movie/Movie.h"
#include "tools/cardmaker/AtomEdit.h"

using namespace platform::movie;
using platform::Bytes;

namespace {

Bytes atom(const char (&type)[5], const Bytes& payload) { return cardmaker::makeAtom(type, payload); }

// Joins the parts in order, which makes it possible to build a container's payload from finished
// child atoms.
Bytes cat(std::initializer_list<Bytes> parts) { return cardmaker::concat(parts); }

// The payload is 100 bytes, so the whole atom has 108 with its header. The time scale of 600 is
// what a later test looks for as proof that this atom was read.
Bytes mvhd() {
  ByteWriter w;
  w.u32(0);     // version, flags
  w.u32(0);     // creation
  w.u32(0);     // modification
  w.u32(600);   // time scale
  w.u32(0);     // duration
  w.zeros(76);  // rate .. current time
  w.u32(2);     // next track id
  return atom("mvhd", w.take());
}

// Writes 12 bytes: zero version and flags, then two big-endian words whose meaning depends on the
// atom. In 'stts', 'stsc' and 'stco' they are the entry count and the first word of the first
// entry; in 'stsz' they are the constant sample size, 0 if sizes vary, and the sample count.
Bytes fullBox(uint32_t a, uint32_t b) {
  ByteWriter w;
  w.u32(0);
  w.u32(a);
  w.u32(b);
  return w.take();
}

// A one-track movie whose 'stbl' is `stbl`.
Bytes movieWithTable(const Bytes& stbl) {
  ByteWriter tkhd;
  tkhd.zeros(84);
  ByteWriter mdhd;
  mdhd.u32(0);
  mdhd.u32(0);
  mdhd.u32(0);
  // The media time scale, 25 units a second. The words before it are version and times, and the
  // one after it is a duration of 0.
  mdhd.u32(25);
  mdhd.u32(0);
  mdhd.u32(0);
  ByteWriter hdlr;
  hdlr.u32(0);
  hdlr.u32(fourcc("mhlr"));
  hdlr.u32(fourcc("vide"));
  hdlr.zeros(12);
  Bytes trak = atom("trak", cat({atom("tkhd", tkhd.take()),
                                 atom("mdia", cat({atom("mdhd", mdhd.take()), atom("hdlr", hdlr.take()),
                                                   atom("minf", atom("stbl", stbl))}))}));
  return cat({atom("ftyp", Bytes{'q', 't', ' ', ' '}), atom("moov", cat({mvhd(), trak}))});
}

Bytes goodTable() {
  // Describes two samples of one byte, each lasting one unit, both in a single chunk. That chunk
  // is placed at 0xFFFFFF00, far beyond the few hundred bytes of the file, so lookups work but
  // reading the data can't.
  return cat({atom("stts", cat({fullBox(1, 2), Bytes{0, 0, 0, 1}})),
              atom("stsc", cat({fullBox(1, 1), Bytes{0, 0, 0, 2, 0, 0, 0, 1}})),
              atom("stsz", cat({fullBox(0, 2), Bytes{0, 0, 0, 1, 0, 0, 0, 1}})),
              atom("stco", fullBox(1, 0xFFFFFF00))});
}

struct BadCase {
  // Also serves as the test's name, so it may hold only letters, digits and underscores and has to
  // be unique in the list.
  const char* label;
  Bytes file;
  const char* expected;  // part of the error text
};

class MovieMalformedTest : public ::testing::TestWithParam<BadCase> {};

// Each file must be refused when opened, before any sample is asked for, with a message that
// contains the expected words.
TEST_P(MovieMalformedTest, FailsCleanly) {
  auto movie = Movie::fromSource(memorySource(GetParam().file));
  ASSERT_FALSE(movie);
  EXPECT_NE(movie.error().find(GetParam().expected), std::string::npos) << movie.error();
}

// Overwrites only the big-endian size field and leaves the length of the data alone, so the
// claimed and the real size can be made to disagree.
Bytes withSize(Bytes b, uint32_t size) {
  b[0] = uint8_t(size >> 24);
  b[1] = uint8_t(size >> 16);
  b[2] = uint8_t(size >> 8);
  b[3] = uint8_t(size);
  return b;
}

// Counts are set against what the file can hold: 0x01000000 samples of 2 bytes would need 32 MiB,
// and 0x40000000 'stts' entries of 8 bytes come to 8 GiB, a product that wraps to 0 in 32 bits.
// Other cases break agreement between atoms: an 'mvhd' of 108 bytes claims 400 inside its parent,
// 'stts' covers one sample where 'stsz' lists two, and two 'stsc' entries both start at chunk 1.
INSTANTIATE_TEST_SUITE_P(
    Files, MovieMalformedTest,
    ::testing::Values(
        BadCase{"empty", {}, "no 'moov'"},
        BadCase{"size_below_header", withSize(atom("free", {}), 4), "less than its 8-byte header"},
        BadCase{"past_the_end", withSize(atom("moov", Bytes(8)), 4000), "claims size 4000"},
        BadCase{"wide_size_truncated", Bytes{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0}, "64-bit size"},
        BadCase{"child_past_parent", atom("moov", withSize(mvhd(), 400)), "'moov' has only"},
        BadCase{"no_mvhd", atom("moov", atom("free", {})), "no 'mvhd'"},
        BadCase{"stts_short_of_samples",
                movieWithTable(cat({atom("stts", cat({fullBox(1, 1), Bytes{0, 0, 0, 1}})),
                                    atom("stsc", fullBox(0, 0)),
                                    atom("stsz", cat({fullBox(0, 2), Bytes{0, 0, 0, 1, 0, 0, 0, 1}})),
                                    atom("stco", fullBox(0, 0))})),
                "covers 1 samples but the media has 2"},
        BadCase{"stsz_claims_billions",
                movieWithTable(cat({atom("stts", fullBox(0, 0)), atom("stsz", fullBox(0, 0xFFFFFFFF))})),
                "claims 4294967295 sample sizes"},
        BadCase{"stsz_constant_size_past_the_file",
                movieWithTable(cat({atom("stts", cat({fullBox(1, 0x01000000), Bytes{0, 0, 0, 1}})),
                                    atom("stsz", fullBox(2, 0x01000000)), atom("ctts", fullBox(0, 0))})),
                "claims 16777216 samples of 2 bytes"},
        BadCase{"stts_claims_more_entries",
                movieWithTable(cat({atom("stts", fullBox(0x40000000, 1)), atom("stsz", fullBox(1, 0))})),
                "'stts' claims 1073741824 entries"},
        BadCase{"stsc_not_increasing",
                movieWithTable(cat({atom("stts", fullBox(0, 0)), atom("stsz", fullBox(1, 0)),
                                    atom("stsc", cat({fullBox(2, 1), Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                                                           1, 0, 0, 0, 1, 0, 0, 0, 1}}))})),
                "starts at chunk 1, not after chunk 1"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MovieParse, SizeZeroRunsToTheEndAndWideSizesAreRead) {
  Bytes moov = atom("moov", mvhd());
  // A 64-bit sized 'free' atom before 'moov'.
  ByteWriter wide;
  // A size of 1 means that the real size follows the type as a 64-bit number. Here that is 24: 16
  // bytes of header and 8 of payload.
  wide.u32(1);
  wide.u32(fourcc("free"));
  wide.u64(24);
  wide.zeros(8);
  // A size of 0 means up to the end of the file, so 'moov' has to come last. It is found only if
  // the wide atom before it is skipped by exactly 24 bytes.
  Bytes file = cat({wide.take(), withSize(moov, 0)});
  auto movie = Movie::fromSource(memorySource(file));
  ASSERT_TRUE(movie) << movie.error();
  EXPECT_EQ(movie->header.timeScale, 600u);
}

TEST(MovieParse, SampleLookupsOnAHandBuiltTable) {
  auto movie = Movie::fromSource(memorySource(movieWithTable(goodTable())));
  ASSERT_TRUE(movie) << movie.error();
  const SampleTable& t = movie->tracks[0].media.samples;
  EXPECT_EQ(t.sampleCount(), 2u);
  // Samples are numbered from 1, so the second starts at 1, after one sample of one unit.
  EXPECT_EQ(t.decodeTime(2), 1);
  // The two samples end at time 2, and a later time gives the last sample.
  EXPECT_EQ(t.sampleAtDecodeTime(5), 2u);
  // The chunk's offset plus the one byte of the first sample. The value needs all 32 bits, so it
  // would turn negative if read as signed.
  EXPECT_EQ(t.location(2)->offset, 0xFFFFFF01u);
  EXPECT_FALSE(t.location(3));
  // The chunk lies past the end of the file: an error, not a read.
  auto bytes = movie->tracks[0].media.sampleBytes(1);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("past the end"), std::string::npos);
}

}  // namespace
