// Sizes read from the disc that no disk holds: they saturate at the largest
// count instead of wrapping round to a small one.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>

#include "Prj/engine/ItemRules.h"
#include "Prj/engine/RunSizes.h"
#include "tests/support/RootFixture.h"

namespace {

using platform::PlistValue;
using Dict = PlistValue::Dict;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kHalf = uint64_t{1} << 63;

class RunSizesTest : public enginetest::RootFixture {
 protected:
  // An application item whose install folder measures `folder` bytes and
  // whose archive's description declares `expanded` bytes.
  PlistValue item(const std::string& name, uint64_t folder, int64_t expanded) {
    folders_["/Volumes/D/Files/" + name] = folder;
    writePlist("/Volumes/D/Items/" + name + ".plist",
               PlistValue(Dict{{"itemInformation", PlistValue(Dict{{"expandedSize", expanded}})}}));
    return PlistValue(Dict{{"ItemName", name},
                           {"numberWithMainAppInstall", "1"},
                           {"SearchPath", "/Applications/Korvid Utilities/" + name + ".app"},
                           {"Install Files Folder", "/Files/" + name},
                           {"Path", "Items/" + name + ".plist"}});
  }
  ostrand::SizeSources sources() const {
    ostrand::SizeSources s;
    s.discRoot = "/Volumes/D";
    s.langCode = "English";
    s.area = "Europe";
    s.folderSize = [this](const std::string& path) {
      auto found = folders_.find(path);
      return found == folders_.end() ? uint64_t{0} : found->second;
    };
    return s;
  }

 private:
  std::map<std::string, uint64_t> folders_;
};

TEST_F(RunSizesTest, AnItemsPartsAndTheRunsItemsAddUpWithoutWrapping) {
  struct Case {
    const char* what;
    uint64_t folder;
    int64_t expanded;
    uint64_t size;
  };
  const Case cases[] = {
      {"ordinary", 1000, 24, 1024},
      {"exactly the largest count", kHalf, std::numeric_limits<int64_t>::max(), kMax},
      {"one past it", kHalf + 1, std::numeric_limits<int64_t>::max(), kMax},
      {"the largest folder and a little more", kMax, 1, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ostrand::sizeCalculation(item("A", c.folder, c.expanded), sources()), c.size) << c.what;
  }

  // Two halves make more than 64 bits hold: the total is the largest count.
  ostrand::RunSizes sizes = ostrand::calcSumSize({item("B", kHalf, 0), item("C", kHalf, 0)}, sources());
  EXPECT_EQ(sizes.items, (std::vector<uint64_t>{kHalf, kHalf}));
  EXPECT_EQ(sizes.sum, kMax);
}

TEST(RunSizes, ExtractionCapAndTheHelpersSaturate) {
  EXPECT_EQ(ostrand::extractionCap(kMax - 1), kMax);
  EXPECT_EQ(ostrand::extractionCap(1 << 20), (1u << 20) + (1u << 18) + (1u << 20));
  EXPECT_EQ(ostrand::saturatingMultiply(2, kHalf), kMax);
  EXPECT_EQ(ostrand::saturatingMultiply(2, kHalf - 1), kMax - 1);
  EXPECT_EQ(ostrand::saturatingAdd(kMax, 0), kMax);
}

}  // namespace
