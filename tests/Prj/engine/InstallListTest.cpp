/*
 * Checks how the installer reads its install list and interprets the items in it. The fixture
 * cases mostly write property lists under /Users/Shared/list and hand the same paths to the
 * functions under test, first for the list itself and then for the disc root. The plain cases
 * build dictionaries in place and check what is derived from them: paths, display name, item kind,
 * selection and PDF size. A recurring rule is that a value of the wrong type is treated as missing
 * and does not raise an error.
 */
#include <gtest/gtest.h>

#include "Prj/engine/InstallList.h"
#include "Prj/engine/ItemRules.h"
#include "tests/support/RootFixture.h"

namespace {

using ostrand::ItemKind;
using platform::PlistValue;
using Dict = PlistValue::Dict;
using Array = PlistValue::Array;

// Adds nothing to RootFixture; it gives these tests their own suite name while keeping the
// fixture's file helpers in scope.
class InstallListTest : public enginetest::RootFixture {};

// Twelve items are needed because up to ten the text order and the numeric order of the keys
// agree. In text order index 2 would hold "item10" here.
TEST_F(InstallListTest, ReadsItemsInKeyOrder) {
  PlistValue list;
  for (int i = 0; i < 12; ++i)
    list.set(std::to_string(i), PlistValue(Dict{{"ItemName", "item" + std::to_string(i)}}));
  writePlist("/Users/Shared/list/InstallList.plist", list);
  auto items = ostrand::readInstallList("/Users/Shared/list/InstallList.plist");
  // Stops the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 12u);
  // "10" sorts before "2" as text; the order is the numeric one.
  for (int i = 0; i < 12; ++i) EXPECT_EQ((*items)[i].stringFor("ItemName"), "item" + std::to_string(i));
}

// The reason is only a fragment of the error text, so the rest of a message may be reworded freely
// without touching this table.
TEST_F(InstallListTest, BadListsAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // Two entries with keys "0" and "2": the keys must run without a hole, and the error names the
  // first one that is absent, "1".
  PlistValue gap;
  gap.set("0", PlistValue(Dict{{"ItemName", "a"}}));
  gap.set("2", PlistValue(Dict{{"ItemName", "b"}}));
  PlistValue notDict;
  notDict.set("0", "text");
  // A non-empty parentSignature array makes item 0 subordinate, and a list may not start with such
  // an item.
  PlistValue subordinateFirst;
  subordinateFirst.set("0", PlistValue(Dict{{"parentSignature", PlistValue(Array{"TRMc"})}}));
  const Case cases[] = {
      {"not a property list", "garbage", "install list"},
      {"root is an array", *platform::toXmlPlist(PlistValue(Array{})), "not a dictionary"},
      {"missing key", *platform::toXmlPlist(gap), "no item \"1\""},
      {"item not a dictionary", *platform::toXmlPlist(notDict), "item \"0\" is not a dictionary"},
      {"subordinate first", *platform::toXmlPlist(subordinateFirst), "first item is subordinate"},
  };
  for (const Case& c : cases) {
    write("/Users/Shared/list/Bad.plist", c.text);
    auto items = ostrand::readInstallList("/Users/Shared/list/Bad.plist");
    // The error text is read on the next line, so a list that is wrongly accepted ends the test
    // here, before the remaining cases.
    ASSERT_FALSE(items.ok()) << c.name;
    EXPECT_NE(items.error().find(c.reason), std::string::npos) << c.name << ": " << items.error();
  }
  // A file that is not there is a failure as well, unlike the empty dictionary in the next test.
  EXPECT_FALSE(ostrand::readInstallList("/Users/Shared/list/Missing.plist").ok());
}

// An empty dictionary is a valid list of zero items, so the reader must not complain here that
// item "0" is missing.
TEST_F(InstallListTest, EmptyRootYieldsNoItems) {
  writePlist("/Users/Shared/list/Empty.plist", PlistValue(Dict{}));
  auto items = ostrand::readInstallList("/Users/Shared/list/Empty.plist");
  ASSERT_TRUE(items.ok());
  EXPECT_TRUE(items->empty());
}

// Only an array with at least one element makes an item subordinate. So "b" is dropped, while "c"
// with an empty array and "d" with a plain string stay, in their original order.
TEST_F(InstallListTest, SubordinateItemsHaveNoRows) {
  std::vector<PlistValue> items = {
      PlistValue(Dict{{"ItemName", "a"}}),
      PlistValue(Dict{{"ItemName", "b"}, {"parentSignature", PlistValue(Array{"x"})}}),
      PlistValue(Dict{{"ItemName", "c"}, {"parentSignature", PlistValue(Array{})}}),
      PlistValue(Dict{{"ItemName", "d"}, {"parentSignature", "x"}}),
  };
  auto rows = ostrand::topLevelItems(items);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].stringFor("ItemName"), "c");
  EXPECT_EQ(rows[2].stringFor("ItemName"), "d");
}

TEST_F(InstallListTest, DiscRoot) {
  const std::string list = "/Users/Shared/list/InstallList.plist";
  const std::string bundle = "/Volumes/Disc/Installers/Ostrand.app";
  // Without the parent installer, or without disc.plist: two levels above the bundle.
  EXPECT_EQ(ostrand::discRootFor(true, list, bundle), "/Volumes/Disc");
  // disc.plist is looked for in the folder that holds the list. It is written only now, so the
  // call above covers the case where it does not exist.
  writePlist("/Users/Shared/list/disc.plist", PlistValue(Dict{{"MainDiscPath", "/Volumes/Main"}}));
  // With the first argument false the file is ignored even though it is there.
  EXPECT_EQ(ostrand::discRootFor(false, list, bundle), "/Volumes/Disc");
  EXPECT_EQ(ostrand::discRootFor(true, list, bundle), "/Volumes/Main");
  // A disc.plist without the key leaves the root unset.
  writePlist("/Users/Shared/list/disc.plist", PlistValue(Dict{{"MainDiscPath", 3}}));
  // The number 3 is not a usable path and counts as no key. The result stays empty and does not
  // fall back to "/Volumes/Disc".
  EXPECT_EQ(ostrand::discRootFor(true, list, bundle), std::nullopt);
}

// The component form yields exactly one slash whether the left side, the right side or neither
// brings it. In the concatenated cases exactly one side brings the slash.
TEST(PathJoining, FourKinds) {
  EXPECT_EQ(ostrand::discPathAsComponent("/Volumes/D", "Items/App.plist"), "/Volumes/D/Items/App.plist");
  EXPECT_EQ(ostrand::discPathAsComponent("/Volumes/D/", "Items/App.plist"), "/Volumes/D/Items/App.plist");
  EXPECT_EQ(ostrand::discPathAsComponent("/Volumes/D", "/Items/App.plist"), "/Volumes/D/Items/App.plist");
  EXPECT_EQ(ostrand::discPathConcatenated("/Volumes/D", "/Files"), "/Volumes/D/Files");
  EXPECT_EQ(ostrand::discPathConcatenated("/Volumes/D/", "Files"), "/Volumes/D/Files");
  // The archive lies beside its description and differs only in the extension.
  EXPECT_EQ(ostrand::archivePathFor("/Volumes/D/Items/App.plist"), "/Volumes/D/Items/App.dat");
}

// Relative values start at the bundle itself, so one ".." lands beside Viewer.app. Absolute paths
// replace the search path, "~" becomes the test user's home, and empty or "." components vanish.
// The test creates none of these paths, so the expectations concern the text alone.
TEST_F(InstallListTest, SubItemSearchPathResolution) {
  const std::string search = "/Applications/Korvid Utilities/Viewer.app";
  struct Case {
    const char* value;
    const char* resolved;
  } cases[] = {
      {"Contents/PlugIns", "/Applications/Korvid Utilities/Viewer.app/Contents/PlugIns"},
      {"../Plug-Ins/X.plugin", "/Applications/Korvid Utilities/Plug-Ins/X.plugin"},
      {"/Library/Support/X", "/Library/Support/X"},
      {"~/Library/X", "/Users/tester/Library/X"},
      {"a//./b", "/Applications/Korvid Utilities/Viewer.app/a/b"},
  };
  for (const Case& c : cases) {
    PlistValue subItem(Dict{{"SubItemSearchPath", c.value}});
    EXPECT_EQ(ostrand::resolvedSubItemPath(subItem, search, false), c.resolved) << c.value;
  }
  PlistValue individual(Dict{{"SubItemSearchPath", "/Library/Files"}});
  EXPECT_EQ(ostrand::resolvedSubItemPath(individual, search, true), "/Library/Files");
}

// The order is DisplayName, then LocalizedName, then ItemName. DisplayName is looked up by the
// short code "en" and LocalizedName by "English", so a LocalizedName under "en" is not found. The
// number 5 is passed over like a missing entry.
TEST(ItemReadings, DisplayNameFallbacks) {
  ostrand::Languages lang{"English", "en"};
  struct Case {
    PlistValue item;
    const char* name;
  } cases[] = {
      {PlistValue(Dict{{"ItemName", "i"},
                       {"DisplayName", PlistValue(Dict{{"en", "Display"}})},
                       {"LocalizedName", PlistValue(Dict{{"English", "Localized"}})}}),
       "Display"},
      {PlistValue(Dict{{"ItemName", "i"},
                       {"DisplayName", PlistValue(Dict{{"fr", "Affichage"}})},
                       {"LocalizedName", PlistValue(Dict{{"English", "Localized"}})}}),
       "Localized"},
      {PlistValue(Dict{{"ItemName", "i"}, {"LocalizedName", PlistValue(Dict{{"en", "wrong key"}})}}), "i"},
      {PlistValue(Dict{{"ItemName", "i"}, {"DisplayName", PlistValue(Dict{{"en", 5}})}}), "i"},
  };
  for (const Case& c : cases) EXPECT_EQ(ostrand::displayName(c.item, lang), c.name);
}

// A non-empty localized path for the language wins over SearchPath, and an empty one falls back to
// it. The kind follows from the path that results: a PDF extension in either case, no path at all,
// or anything else.
TEST(ItemReadings, KindFromTheEffectiveSearchPath) {
  struct Case {
    PlistValue item;
    ItemKind kind;
    const char* path;
  } cases[] = {
      {PlistValue(Dict{{"SearchPath", "/Library/Docs/Manual.PDF"}}), ItemKind::Pdf,
       "/Library/Docs/Manual.PDF"},
      {PlistValue(Dict{{"SearchPath", "/Applications/A.app"}}), ItemKind::Regular, "/Applications/A.app"},
      {PlistValue(Dict{{"SearchPath", ""}}), ItemKind::LauncherOnly, ""},
      {PlistValue(Dict{}), ItemKind::LauncherOnly, ""},
      {PlistValue(Dict{{"SearchPath", "/Applications/A.app"},
                       {"LocalizedSearchPath", PlistValue(Dict{{"English", ""}})}}),
       ItemKind::Regular, "/Applications/A.app"},
      {PlistValue(Dict{{"SearchPath", "/Applications/A.app"},
                       {"LocalizedSearchPath", PlistValue(Dict{{"English", "/Docs/Guide.pdf"}})}}),
       ItemKind::Pdf, "/Docs/Guide.pdf"},
      {PlistValue(Dict{{"LocalizedSearchPath", PlistValue(Dict{{"English", "/Applications/B.app"}})}}),
       ItemKind::Regular, "/Applications/B.app"},
  };
  for (const Case& c : cases) {
    std::string path = ostrand::effectiveSearchPath(c.item, "English");
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(ostrand::itemKindOf(path), c.kind) << path;
  }
}

// Selection needs the exact string "1"; the number 1 and the boolean true do not count.
TEST(ItemReadings, ExactStringsAndTruthValues) {
  EXPECT_TRUE(ostrand::mainSelected(PlistValue(Dict{{"numberWithMainAppInstall", "1"}})));
  EXPECT_FALSE(ostrand::mainSelected(PlistValue(Dict{{"numberWithMainAppInstall", 1}})));
  EXPECT_FALSE(ostrand::mainSelected(PlistValue(Dict{{"numberWithMainAppInstall", true}})));
  // "AbsolutePath" is a truth value: "YES" counts.
  PlistValue launchMe(Dict{{"LaunchPath", "/Setup/Tool.app"}, {"AbsolutePath", "YES"}});
  EXPECT_EQ(ostrand::launchPathOf(launchMe, "/Volumes/D"), "/Setup/Tool.app");
  launchMe.set("AbsolutePath", "NO");
  // Without the flag the leading slash does not make the path absolute: it is placed under the
  // disc root.
  EXPECT_EQ(ostrand::launchPathOf(launchMe, "/Volumes/D"), "/Volumes/D/Setup/Tool.app");
}

// A plain name is a single component, while a path that stays inside may have several but must not
// climb out. "a/../../b" goes down one level and up two, so it leaves. "..hidden" is an ordinary
// name, which is why a test for leading dots would be wrong.
TEST(ItemReadings, NamesAndRelativePathsThatStayInside) {
  struct Case {
    const char* value;
    bool plainName;
    bool inside;
  } cases[] = {
      {"ZEP.framework", true, true},
      {"Contents/Frameworks/ZEP.framework", false, true},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"../Other.app", false, false},
      {"a/../../b", false, false},
      {"/Library/X", false, false},
      {"a//b", false, true},
      {"..hidden", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ostrand::isPlainName(c.value), c.plainName) << c.value;
    EXPECT_EQ(ostrand::staysInside(c.value), c.inside) << c.value;
  }
}

// Strings and numbers are both read as mebibytes: 12 * 1048576 = 12582912 and 1.5 * 1048576 =
// 1572864. Unreadable, missing and negative sizes give 0.
TEST(ItemReadings, PdfSizeInMebibytes) {
  EXPECT_EQ(ostrand::declaredPdfSize(PlistValue(Dict{{"Size", "12"}})), 12582912u);
  EXPECT_EQ(ostrand::declaredPdfSize(PlistValue(Dict{{"Size", 1.5}})), 1572864u);
  EXPECT_EQ(ostrand::declaredPdfSize(PlistValue(Dict{{"Size", "lots"}})), 0u);
  EXPECT_EQ(ostrand::declaredPdfSize(PlistValue(Dict{})), 0u);
  // 8e24 MiB is far above the 64-bit range, so the result is clamped to the maximum; converting
  // such a double directly would be undefined behaviour.
  EXPECT_EQ(ostrand::declaredPdfSize(PlistValue(Dict{{"Size", 8e24}})), UINT64_MAX);
  EXPECT_EQ(ostrand::declaredPdfSize(PlistValue(Dict{{"Size", -3.0}})), 0u);
}

}  // namespace
