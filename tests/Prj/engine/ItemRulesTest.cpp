/*
 * Checks the rules that decide what an item installs: whether an area is supported, whether a
 * sub-item goes in, how an archive's description is read and which folders receive files. The
 * property lists are built in memory and passed straight to the rule functions. Only the sub-item
 * tests need the fixture's root, because a sub-item can name a plist that is looked up below the
 * disc root. The selection list and "SubItems" are matched by index, so a change to one of them in
 * a test needs the same change in the other.
 */
#include <gtest/gtest.h>

#include "Prj/engine/ItemRules.h"
#include "tests/support/RootFixture.h"

namespace {

using platform::PlistValue;
using Dict = PlistValue::Dict;
using Array = PlistValue::Array;

// Every row asks about "Europe". A number or boolean under that key decides by value: 0, false and
// 2 refuse, 1 and true pass. A string there is ignored, so "0" does not refuse, and a dictionary
// that lists only other areas does not refuse either.
TEST(RegionSupportRule, Table) {
  struct Case {
    const char* name;
    // Without a value the rule receives a null pointer, which is a different input from an empty
    // dictionary.
    std::optional<PlistValue> support;
    int z;
    // The rows with true or "YES" are refused at z 0, whether the support value is filled, empty
    // or no dictionary at all; with true, z 1 and 2 pass.
    std::optional<PlistValue> k;
    bool supported;
  };
  const PlistValue europeZero(Dict{{"Europe", 0}});
  // Europe is 1, so the area itself passes and "SupportCountries" alone decides: "ZePOnly" refuses
  // z 0, and "NotZePOnly" refuses z 1.
  const PlistValue europeOneZepOnly(Dict{{"Europe", 1}, {"SupportCountries", "ZePOnly"}});
  const PlistValue notZepOnly(Dict{{"Europe", 1}, {"SupportCountries", "NotZePOnly"}});
  const Case cases[] = {
      {"area entry 0", europeZero, 1, std::nullopt, false},
      {"area entry false", PlistValue(Dict{{"Europe", false}}), 1, std::nullopt, false},
      {"area entry true", PlistValue(Dict{{"Europe", true}}), 1, std::nullopt, true},
      {"area entry 2", PlistValue(Dict{{"Europe", 2}}), 1, std::nullopt, false},
      {"area entry a string is ignored", PlistValue(Dict{{"Europe", "0"}}), 1, std::nullopt, true},
      {"other area only", PlistValue(Dict{{"Asia", 0}}), 1, std::nullopt, true},
      {"ZePOnly, z 0", europeOneZepOnly, 0, std::nullopt, false},
      {"ZePOnly, z 1", europeOneZepOnly, 1, std::nullopt, true},
      {"NotZePOnly, z 1", notZepOnly, 1, std::nullopt, false},
      {"NotZePOnly, z 0", notZepOnly, 0, std::nullopt, true},
      {"other countries value", PlistValue(Dict{{"SupportCountries", "All"}}), 0, std::nullopt, true},
      {"k true and z 0 with a dictionary", PlistValue(Dict{{"Europe", 1}}), 0, PlistValue(true), false},
      {"k true and z 1 with a dictionary", PlistValue(Dict{{"Europe", 1}}), 1, PlistValue(true), true},
      {"empty, k true, z 0", PlistValue(Dict{}), 0, PlistValue(true), false},
      {"empty, k true, z 1", PlistValue(Dict{}), 1, PlistValue(true), true},
      {"empty, k true, z 2", PlistValue(Dict{}), 2, PlistValue(true), true},
      {"empty, k false", PlistValue(Dict{}), 0, PlistValue(false), true},
      {"absent, k absent", std::nullopt, 0, std::nullopt, true},
      {"not a dictionary, k YES", PlistValue("x"), 0, PlistValue("YES"), false},
  };
  for (const Case& c : cases) {
    // Both pointers lead into the case's own optionals, which outlive the call.
    const PlistValue* s = c.support ? &*c.support : nullptr;
    const PlistValue* k = c.k ? &*c.k : nullptr;
    EXPECT_EQ(ostrand::isSupportedCountry("Europe", s, c.z, k), c.supported) << c.name;
  }
}

class SubItemRuleTest : public enginetest::RootFixture {};

TEST_F(SubItemRuleTest, SelectionAndOnlineServiceSwitch) {
  // Both lists hold six entries, so index 6 lies past the end and must give false instead of
  // reading out of range. Index 4 is installed at z 0 because the string "no" under "ZePOnly" sets
  // no restriction.
  PlistValue item(Dict{
      {"arrayWithSubItemInstall", PlistValue(Array{"1", "0", "2", "1", "1", 1})},
      {"SubItems", PlistValue(Array{PlistValue(Dict{}), PlistValue(Dict{}), PlistValue(Dict{}),
                                    PlistValue(Dict{{"ZePOnly", true}}), PlistValue(Dict{{"ZePOnly", "no"}}),
                                    PlistValue(Dict{})})},
  });
  struct Case {
    size_t index;
    int z;
    bool installed;
  } cases[] = {
      {0, 0, true},  {1, 1, false}, {2, 1, false},  // "0" and "2" are not selections
      {3, 0, false}, {3, 1, true},                  // online service only
      {4, 0, true},  {5, 1, false},                 // the integer 1 is not "1"
      {6, 1, false},                                // beyond the list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ostrand::isSubItemInstalled(item, c.index, "Europe", c.z, "/Volumes/D"), c.installed)
        << "sub-item " << c.index << " z " << c.z;
  }
}

TEST_F(SubItemRuleTest, InformationPlistOnTheDiscDecidesByRegion) {
  writePlist("/Volumes/D/Sub/Info.plist",
             PlistValue(Dict{{"SupportRegions", PlistValue(Dict{{"Europe", 0}, {"Asia", 1}})}}));
  // Both sub-items are selected with "1", so a refusal below comes from the region table or from
  // "ZePOnly", never from the selection.
  PlistValue item(Dict{
      {"arrayWithSubItemInstall", PlistValue(Array{"1", "1"})},
      {"SubItems",
       PlistValue(Array{PlistValue(Dict{{"SubItemPlist", "/Sub/Info.plist"}}),
                        PlistValue(Dict{{"SubItemPlist", "/Sub/Missing.plist"}, {"ZePOnly", true}})})},
  });
  // The disc root and "SubItemPlist" join to /Volumes/D/Sub/Info.plist, where Europe is 0 and Asia
  // is 1; the same sub-item therefore changes with the area alone.
  EXPECT_FALSE(ostrand::isSubItemInstalled(item, 0, "Europe", 1, "/Volumes/D"));
  EXPECT_TRUE(ostrand::isSubItemInstalled(item, 0, "Asia", 1, "/Volumes/D"));
  // An unreadable information plist is an empty one: the old key decides.
  EXPECT_FALSE(ostrand::isSubItemInstalled(item, 1, "Asia", 0, "/Volumes/D"));
  // The missing plist does not refuse by itself: z 1 satisfies "ZePOnly" and the sub-item is
  // installed.
  EXPECT_TRUE(ostrand::isSubItemInstalled(item, 1, "Asia", 1, "/Volumes/D"));
}

TEST(ItemDescription, Readings) {
  PlistValue description(Dict{
      {"fileFormat", PlistValue(Dict{{"formatVersion", "2.0"}})},
      {"itemInformation",
       PlistValue(Dict{
           {"compressedItems", PlistValue(Array{"A.plugin", "B.plugin"})},
           {"expandedSize", 4096},
           {"individualFiles", PlistValue(Array{PlistValue(Dict{{"individualFile", "x"}, {"fileSize", 7}})})},
           {"mainItemVersion", "2.1.0"}})},
  });
  ostrand::ItemDescription d = ostrand::parseItemDescription(description);
  EXPECT_FALSE(d.singleEntry());
  EXPECT_EQ(d.compressedItems, (std::vector<std::string>{"A.plugin", "B.plugin"}));
  EXPECT_EQ(d.expandedSize, 4096u);
  // Must stop the test on failure, since indexing an empty vector in the next check would be
  // undefined.
  ASSERT_EQ(d.individualFiles.size(), 1u);
  EXPECT_EQ(d.individualFiles[0].size, 7u);
  EXPECT_EQ(d.mainItemVersion, "2.1.0");
  // A number of the same meaning is not the format version "1.0".
  EXPECT_FALSE(ostrand::parseItemDescription(
                   PlistValue(Dict{{"fileFormat", PlistValue(Dict{{"formatVersion", 1.0}})}}))
                   .singleEntry());
  EXPECT_TRUE(ostrand::parseItemDescription(
                  PlistValue(Dict{{"fileFormat", PlistValue(Dict{{"formatVersion", "1.0"}})}}))
                  .singleEntry());
}

TEST(DestinationList, FoldsNestedSubItemFolders) {
  // Without "Copy Destination Folder" the application's own path is the single destination, not
  // its parent folder.
  PlistValue noCopy(Dict{{"SearchPath", "/Applications/A.app"}});
  EXPECT_EQ(ostrand::destinationList(noCopy, "/Applications/A.app", "Europe", 1, "/D"),
            (std::vector<std::string>{"/Applications/A.app"}));
  // The relative first path is taken from the application, giving
  // /Applications/K/A.app/Contents/PlugIns, which /Applications/K already covers. The absolute
  // second path adds its parent, /Library/Support/K. The third is deselected with "0", so
  // /Library/Other must not appear.
  PlistValue item(Dict{
      {"SearchPath", "/Applications/K/A.app"},
      {"Copy Destination Folder", "/Applications/K"},
      {"arrayWithSubItemInstall", PlistValue(Array{"1", "1", "0"})},
      {"SubItems", PlistValue(Array{PlistValue(Dict{{"SubItemSearchPath", "Contents/PlugIns/P.plugin"}}),
                                    PlistValue(Dict{{"SubItemSearchPath", "/Library/Support/K/X.bundle"}}),
                                    PlistValue(Dict{{"SubItemSearchPath", "/Library/Other/Y"}})})},
  });
  // The first sub-item's folder lies inside "Copy Destination Folder" and adds nothing.
  EXPECT_EQ(ostrand::destinationList(item, "/Applications/K/A.app", "Europe", 1, "/D"),
            (std::vector<std::string>{"/Applications/K", "/Library/Support/K"}));
}

}  // namespace
