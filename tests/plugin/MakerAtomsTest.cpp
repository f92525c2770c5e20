// The maker-atom walk and the image object's pairing rules.
#include <fcntl.h>
#include <unistd.h>

#include "platform/movie/ByteCursor.h"
#include "plugin/Tavlo_RIXImageObject.h"
#include "tests/support/PluginFixture.h"
#include "tools/cardmaker/AtomEdit.h"

using platform::Bytes;
using platform::movie::ByteWriter;
using platform::movie::fourcc;

namespace {

// The array parameter holds exactly five chars, so a type literal that isn't four characters plus
// its terminator fails to compile.
Bytes atom(const char (&type)[5], const Bytes& payload) { return cardmaker::makeAtom(type, payload); }

// Texts end in a zero byte by default; pass false for payloads that must hold just their
// characters, such as the brand in 'ftyp'.
Bytes text(const std::string& s, bool terminate = true) {
  Bytes b(s.begin(), s.end());
  if (terminate) b.push_back(0);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) { return cardmaker::concat(parts); }

// The texts are optional so that a case can tell "no such atom found" from an empty string.
struct WalkCase {
  const char* label;
  Bytes file;
  uint32_t type;
  std::optional<std::string> model, firmware;
};

class MakerAtomWalk : public PluginTest, public ::testing::WithParamInterface<WalkCase> {};

// The object is default-constructed, not made by initWithFile, so getMovFileType has to run before
// the texts are read: nothing else here has given the object a file.
TEST_P(MakerAtomWalk, FindsTypeAndTexts) {
  const WalkCase& c = GetParam();
  std::string path = dir + "/M.MOV";
  ASSERT_TRUE(platform::writeFileAtomically(path, c.file));
  Tavlo_RIXImageObject object;
  EXPECT_EQ(object.getMovFileType(path), c.type);
  EXPECT_EQ(object.modelName(), c.model);
  EXPECT_EQ(object.firmVersion(), c.firmware);
}

// A 32-bit size of 1 means that the real size follows the type as 64 bits. Here that is 16, just
// the header itself (4 + 4 + 8), so 'moov' starts at byte 16.
Bytes wideAtom() {
  ByteWriter w;
  w.u32(1);
  w.u32(fourcc("wide"));
  w.u64(16);
  return w.take();
}

// Clears the leading 32-bit size of its own copy of the atom; the payload stays. The argument
// needs at least four bytes.
Bytes zeroSized(Bytes a) {
  a[0] = a[1] = a[2] = a[3] = 0;
  return a;
}

// Has to be the first atom inside 'udta': with an empty 'free' before it, the same movie counts as
// type 0 and its model text is not reported.
const Bytes kvcv = atom("KVCV", text("0100", false));

// Type 1 needs only a leading 'KVCV'; a 'KVTH' makes it 2, even after an unknown atom, and the
// 'KVFV' behind it is still read. The long texts carry no terminator: 200 bytes are cut to 127 and
// 100 to 63. A size of 0 or 1 ahead of 'moov' stops the search, so the 'KVCV' behind it goes
// unseen.
INSTANTIATE_TEST_SUITE_P(
    Files, MakerAtomWalk,
    ::testing::Values(
        WalkCase{"model_then_end_of_file",
                 cat({atom("ftyp", text("qt  ", false)),
                      atom("moov", atom("udta", cat({kvcv, atom("KVMN", text("MODEL X"))})))}),
                 1, "MODEL X", std::nullopt},
        WalkCase{"kvcv_not_first",
                 atom("moov", atom("udta", cat({atom("free", {}), kvcv, atom("KVMN", text("A"))}))), 0,
                 std::nullopt, std::nullopt},
        WalkCase{"thumbnail_anywhere",
                 atom("moov", atom("udta", cat({kvcv, atom("KVMN", text("A")), atom("xtra", {}),
                                                atom("KVTH", text("jpeg")), atom("KVFV", text("9.9"))}))),
                 2, "A", "9.9"},
        WalkCase{"long_texts_are_cut",
                 atom("moov", atom("udta", cat({kvcv, atom("KVMN", Bytes(200, 'm')),
                                                atom("KVFV", Bytes(100, 'f'))}))),
                 1, std::string(127, 'm'), std::string(63, 'f')},
        // The walk is not bounded by 'udta': atoms after 'moov' still count.
        WalkCase{"walk_runs_past_udta", cat({atom("moov", atom("udta", kvcv)), atom("KVFV", text("2.0"))}), 1,
                 std::nullopt, "2.0"},
        WalkCase{"size_zero_before_moov",
                 cat({zeroSized(atom("free", Bytes(8))), atom("moov", atom("udta", kvcv))}), 0, std::nullopt,
                 std::nullopt},
        WalkCase{"wide_size_ends_the_walk", cat({wideAtom(), atom("moov", atom("udta", kvcv))}), 0,
                 std::nullopt, std::nullopt},
        WalkCase{"not_a_movie", text("just text, no atoms at all"), 0, std::nullopt, std::nullopt},
        WalkCase{"empty", {}, 0, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// The contents are those of an ordinary clip, which gives type 1 under the name that clip()
// writes. Here the object still exists, but even the model, normally read from the movie's own
// atoms, is absent.
TEST_F(PluginTest, LowerCaseExtensionGivesAnObjectWithoutHandle) {
  auto spec = smallHD();
  std::string path = dir + "/KV.mov";
  ASSERT_TRUE(platform::writeFileAtomically(path, movie(spec)));
  auto object = Tavlo_RIXImageObject::initWithFile(path, dir + "/KV.THM");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->movType(), 0u);
  EXPECT_EQ(object->handle(), 0u);
  EXPECT_FALSE(object->getPropertyValueString(RIX_PROP_MODEL));
  EXPECT_FALSE(object->getPropertyValueString(RIX_PROP_APERTURE));
  EXPECT_FALSE(object->getCreationDate());
}

// The thumbnail gets a model unlike the movie's "KV-1", so the result shows which source answered.
// A wrong pair keeps its handle and aperture but loses model and picture; a missing thumbnail
// still counts as a correct pair, only without a handle.
TEST_F(PluginTest, PropertyThreeThirtyFivePairsTheThumbnail) {
  auto bytes = movie(smallHD());
  cardmaker::ThumbSpec thumb;
  thumb.model = "THUMB MODEL";
  struct Case {
    cardmaker::ThumbMode mode;
    bool paired;
    bool handle;
    std::optional<std::string> model;
    std::optional<std::string> aperture;
  } cases[] = {
      {cardmaker::ThumbMode::Paired, true, true, "KV-1", "F2.8"},
      {cardmaker::ThumbMode::Unpaired, false, true, std::nullopt, "F2.8"},
      {cardmaker::ThumbMode::None, true, false, "KV-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Without this the last case, which writes no thumbnail, would find the one left by the case
    // before it.
    std::filesystem::remove_all(dir);
    std::string path = clip("", "KV_0001", bytes, c.mode, thumb);
    auto object = Tavlo_RIXImageObject::initWithFile(path, dir + "/KV_0001.THM");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->movType(), 1u);
    EXPECT_EQ(object->correctPair(), c.paired);
    EXPECT_EQ(object->handle() != 0, c.handle);
    // The movie's own 'KVMN' wins over the thumbnail, unless the pair is wrong.
    EXPECT_EQ(object->getPropertyValueString(RIX_PROP_MODEL), c.model);
    EXPECT_EQ(object->getPropertyValueString(RIX_PROP_APERTURE), c.aperture);
    // Neither condition is enough alone: the unpaired case has a handle, and the case without a
    // thumbnail counts as paired.
    EXPECT_EQ(object->getThumbnail() != nullptr, c.paired && c.handle);
  }
}

TEST_F(PluginTest, WorksWithoutTheImageLibrary) {
  // A copy of the plug-in bundle without its PlugIns folder.
  std::string bare = dir + "/Tavlo.bundle";
  std::filesystem::copy(kTavloBundle, bare, std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(bare + "/Contents/PlugIns");
  // Set before the object is made, since its handle comes from the library that the manager looks
  // for in this bundle.
  Tavlo_RIXManager::setPluginBundlePathForTesting(bare);
  std::string path = clip("card", "KV_0001", movie(smallHD()));
  auto object = Tavlo_RIXImageObject::initWithFile(path, dir + "/card/KV_0001.THM");
  ASSERT_TRUE(object);
  EXPECT_FALSE(Tavlo_RIXManager::shared()->libraryLoaded());
  EXPECT_EQ(object->handle(), 0u);
  // The model survives because it comes from the movie's atoms; ISO and the thumbnail need the
  // library.
  EXPECT_EQ(object->getPropertyValueString(RIX_PROP_MODEL), "KV-1");
  EXPECT_FALSE(object->getPropertyValueString(RIX_PROP_ISO));
  EXPECT_FALSE(object->getThumbnail());
  RIX_Stream stream = nullptr;
  EXPECT_EQ(Tavlo_RIXManager::shared()->CreatePslBuffStream(16, 16, nullptr, &stream), 96);
  EXPECT_EQ(Tavlo_RIXManager::shared()->GetImage(1, 7, 2, nullptr, stream), 96);
  // A null result pointer gives the same status as a valid one while the library is absent.
  EXPECT_EQ(Tavlo_RIXManager::shared()->CreatePslBuffStream(16, 16, nullptr, nullptr), 96);
  // Disposing of a handle succeeds even without the library, so cleanup code gets no error to
  // handle.
  EXPECT_EQ(Tavlo_RIXManager::shared()->disposeRIXImageObject(5), 0);
  // A nonzero handle yields a date of 0 seconds, while handle 0 yields no date at all; callers
  // have to tell the two apart.
  EXPECT_EQ(Tavlo_RIXManager::shared()->getCreateDate(5)->secondsSince1970, 0.0);
  EXPECT_FALSE(Tavlo_RIXManager::shared()->getCreateDate(0));
}

TEST_F(PluginTest, CreationDateComesFromTheLibrary) {
  std::string path = clip("", "KV_0001", movie(smallHD()));
  auto object = Tavlo_RIXImageObject::initWithFile(path, dir + "/KV_0001.THM");
  ASSERT_TRUE(object);
  auto date = object->getCreationDate();
  ASSERT_TRUE(date);
  // The clip's clock time is taken as UTC: 20805 days of 86400 seconds, plus 50607 seconds for
  // 14:03:27.
  EXPECT_EQ(date->secondsSince1970, 1797602607.0);  // 2026-12-18 14:03:27 in UTC
}

}  // namespace
