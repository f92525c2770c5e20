// Which parts of an old copy an update keeps, and which image-library files
// are set aside.
#include <gtest/gtest.h>

#include "Prj/engine/SharedComponents.h"

namespace {

using platform::PlistValue;
using Dict = PlistValue::Dict;
using Array = PlistValue::Array;

constexpr const char* kApp = "/Applications/Korvid Utilities/Viewer.app";

// Makes an item with one sub-item and one selection entry, so index 0 is the one to ask about. A
// relative subItemPath lies inside kApp, an absolute one stands by itself.
PlistValue itemWithSubItem(const std::string& subItemPath, const char* selected, bool zepOnly,
                           Array deleteBeforeMain = {}) {
  return PlistValue(
      Dict{{"SearchPath", kApp},
           {"numberWithMainAppInstall", "1"},
           {"DeleteFilesBeforeMainInstall", PlistValue(std::move(deleteBeforeMain))},
           {"SubItems",
            PlistValue(Array{PlistValue(Dict{{"SubItemSearchPath", subItemPath}, {"ZePOnly", zepOnly}})})},
           {"arrayWithSubItemInstall", PlistValue(Array{PlistValue(selected)})}});
}

// A sub-item is kept when two things hold: its place is about to be deleted, and this run does not
// install it anew.
TEST(KeptSubItem, Table) {
  struct Case {
    const char* name;
    PlistValue item;
    bool kept;
  };
  const Case cases[] = {
      {"deselected inside the application", itemWithSubItem("Contents/PlugIns/X.plugin", "0", false), true},
      {"selected: installed anew", itemWithSubItem("Contents/PlugIns/X.plugin", "1", false), false},
      {"selected but not for this run's switch", itemWithSubItem("Contents/PlugIns/X.plugin", "1", true),
       true},
      {"outside what is deleted", itemWithSubItem("/Library/Korvid/X.plugin", "0", false), false},
      {"below an entry deleted first",
       itemWithSubItem("/Library/Korvid/Old/X.plugin", "0", false, {PlistValue("/Library/Korvid/Old")}),
       true},
  };
  for (const Case& c : cases) {
    // The switch is 0 here, so the selected "ZePOnly" sub-item is not installed and its old copy
    // has to be kept.
    EXPECT_EQ(ostrand::keepsSubItem(c.item, 0, "Europe", 0, "/Volumes/None"), c.kept) << c.name;
  }
}

TEST(KeptSubItem, OnlyThoseWithASelectionEntryAreConsidered) {
  PlistValue item = itemWithSubItem("Contents/PlugIns/X.plugin", "0", false);
  // "SubItems" still has its entry, but without a selection entry beside it the count is 0, and
  // the deselected plug-in that the table keeps is no longer kept.
  item.set("arrayWithSubItemInstall", PlistValue(Array{}));
  EXPECT_EQ(ostrand::consideredSubItemCount(item), 0u);
  EXPECT_FALSE(ostrand::keepsSubItem(item, 0, "Europe", 0, "/Volumes/None"));
}

TEST(KeptImageLibrary, OnlyTheLeadingEntriesOfTheFirstFolder) {
  // The first entry fixes the folder as /A/Frameworks, and the /B entry ends the collecting.
  // Late.bundle comes after it and is left out although its folder matches.
  PlistValue item(Dict{
      {"arrayWithDeleteRIX",
       PlistValue(Array{PlistValue("/A/Frameworks/RIX.framework"), PlistValue("/A/Frameworks/RIX.bundle"),
                        PlistValue("/B/RIX.bundle"), PlistValue("/A/Frameworks/Late.bundle")})}});
  ostrand::RIXFiles files = ostrand::rixFilesToKeep(item);
  EXPECT_EQ(files.folder, "/A/Frameworks");
  EXPECT_EQ(files.names, (std::vector<std::string>{"RIX.framework", "RIX.bundle"}));
}

// Keeping needs a library path and no installation in this run. "No Install" in place of a path
// counts like a missing key.
TEST(KeptImageLibrary, NotWhenInstalledNowOrAbsent) {
  EXPECT_TRUE(ostrand::keepsRIX(PlistValue(Dict{{"RIX", "/RIX/RIX"}, {"numberWithRIXInstall", "0"}})));
  EXPECT_FALSE(ostrand::keepsRIX(PlistValue(Dict{{"RIX", "/RIX/RIX"}, {"numberWithRIXInstall", "1"}})));
  EXPECT_FALSE(ostrand::keepsRIX(PlistValue(Dict{{"RIX", "No Install"}})));
  EXPECT_FALSE(ostrand::keepsRIX(PlistValue(Dict{})));
}

}  // namespace
