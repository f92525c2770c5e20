/*
 * Checks the list that shows what became of each item after an installation. Result codes are
 * turned into string keys, the item's entry decides which path supplies its icon, and the table
 * view joins both into rows that a cell draws. The later tests go through the controller, whose
 * session holds the items, their results and the path of the install list; if that list
 * disappears, reading a cell ends the application.
 */
#include <gtest/gtest.h>

#include "Prj/ui/R_TableView.h"
#include "Prj/ui/ResultTable.h"
#include "platform/foundation/Format.h"
#include "platform/ui/TabView.h"
#include "tests/support/ControllerFixture.h"

namespace ostrand {
namespace {

using platform::PlistValue;
using platform::ui::Rect;
using testing::ControllerFixture;

TEST(ResultKey, ByTheItemsEntryOfTheResults) {
  // A row outside the results, before or after, gives str100, the text for an item not reached.
  // Codes 1, 2 and 3 give str102, str103 and str104, and other codes such as 0 or 7 give str101.
  // With {1, 3}, row 1 holds 3 and so yields str104.
  const struct {
    std::vector<int> results;
    int row;
    const char* key;
  } rows[] = {{{}, 0, "str100"},  {{1}, 1, "str100"},    {{1}, 0, "str102"},
              {{2}, 0, "str103"}, {{3}, 0, "str104"},    {{0}, 0, "str101"},
              {{7}, 0, "str101"}, {{1, 3}, 1, "str104"}, {{1, 3}, -1, "str100"}};
  for (const auto& r : rows) EXPECT_EQ(resultKey(r.results, r.row), r.key) << r.row;
}

// Builds an item's dictionary in one expression, so the tables below can state only the keys that
// matter to a case.
PlistValue item(std::initializer_list<std::pair<const char*, PlistValue>> entries) {
  PlistValue dict;
  for (const auto& [key, value] : entries) dict.set(key, value);
  return dict;
}

class IconSourceTest : public ControllerFixture {};

TEST_F(IconSourceTest, FollowsWhereTheItemLiesAndWhereItIsInstalled) {
  folder("/Volumes/Disc/Apps/Vistaro.app");
  write("/Volumes/Disc/Apps/notes.txt");
  folder("/Applications/Vistaro.app");
  write("/Volumes/Disc/Manuals/Guide.pdf");
  PlistValue localized;
  localized.set("en", "/Applications/Vistaro EN.app");
  // An empty entry for the language must count as none, so that the general search path is used.
  PlistValue empty_localized;
  empty_localized.set("en", "");
  const std::string disc = "/Volumes/Disc";
  // Expected back without the root in front, unlike the paths found through the items.
  const std::string own = "/opt/Ostrand.app";
  // Without a search path the disc decides: a folder gives its own icon, nothing there gives the
  // installer's, and a plain file gives no source. With one, a PDF or folder found on the disc
  // comes first and the installed place is the fallback. Guide.PDF in capitals shows that the
  // extension is matched regardless of case.
  const struct {
    const char* name;
    PlistValue item;
    std::optional<std::string> source;
  } rows[] = {
      {"no search path, folder on disc", item({{"Path", "Apps/Vistaro.app"}}),
       root_ + disc + "/Apps/Vistaro.app"},
      {"no search path, nothing on disc", item({{"Path", "Apps/Gone.app"}}), own},
      {"no search path, a file on disc", item({{"Path", "Apps/notes.txt"}}), std::nullopt},
      {"manual with its PDF on disc",
       item({{"SearchPath", "/Library/Manuals/Guide.PDF"}, {"PDFPath", disc + "/Manuals/Guide.pdf"}}),
       root_ + disc + "/Manuals/Guide.pdf"},
      {"manual whose PDF is missing",
       item({{"SearchPath", "/Library/Manuals/Guide.pdf"}, {"PDFPath", disc + "/Manuals/Gone.pdf"}}),
       root_ + "/Library/Manuals/Guide.pdf"},
      {"application, folder on disc",
       item({{"SearchPath", "/Applications/Vistaro.app"}, {"Path", "Apps/Vistaro.app"}}),
       root_ + disc + "/Apps/Vistaro.app"},
      {"application, archive on disc",
       item({{"SearchPath", "/Applications/Vistaro.app"}, {"Path", "Apps/V.zip"}}),
       root_ + "/Applications/Vistaro.app"},
      {"localised search path",
       item({{"SearchPath", "/Applications/Vistaro.app"}, {"LocalizedSearchPath", localized}}),
       root_ + "/Applications/Vistaro EN.app"},
      {"empty localised search path",
       item({{"SearchPath", "/Applications/Vistaro.app"}, {"LocalizedSearchPath", empty_localized}}),
       root_ + "/Applications/Vistaro.app"},
  };
  for (const auto& r : rows) EXPECT_EQ(iconSourceFor(r.item, disc, "en", own), r.source) << r.name;
}

// What the icon cell drew.
struct RecordingPainter : platform::ui::CellPainter {
  std::vector<std::pair<std::string, Rect>> icons;
  std::vector<std::pair<std::string, Rect>> texts;
  void drawFileIcon(const std::string& path, const Rect& rect) override { icons.emplace_back(path, rect); }
  void drawText(const std::string& text, const Rect& rect) override { texts.emplace_back(text, rect); }
};

class ResultTableTest : public ControllerFixture {
 protected:
  // Writes a real install list, because reading the table depends on that file being there, and
  // creates only the first item's application. Results are left for each test to set.
  Controller& startWithList() {
    Controller& c = start();
    c._session.params._xmlPath = "/Volumes/Disc/InstallList.plist";
    write(c._session.params._xmlPath, "<plist><array/></plist>");
    c._session.params._rootFolderPath = "/Volumes/Disc";
    folder("/Applications/Vistaro.app");
    c._session.results._tableDataArray = {
        item({{"ItemName", "Vistaro"}, {"SearchPath", "/Applications/Vistaro.app"}}),
        item({{"ItemName", "Tavlo"}, {"SearchPath", "/Library/Tavlo.plugin"}})};
    return c;
  }
  // The cast to a reference needs the control to really be an R_TableView; a null pointer here
  // would be dereferenced.
  R_TableView& table(Controller& c) { return *dynamic_cast<R_TableView*>(c.tableView); }
};

TEST_F(ResultTableTest, ANeverReachedRowShowsItsTextIndentedAndNoIcon) {
  Controller& c = startWithList();
  // One result for two items: the second row lies past the end and counts as not reached.
  c._session.results._resultArray = {2};
  auto rows = c.tableView->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Vistaro", text("str103")}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Tavlo", text("str100")}));

  const Rect frame{10, 40, 200, 18};
  RecordingPainter reached, never;
  table(c).iconedCell().drawInteriorWithFrame(reached, frame, 0, "Vistaro");
  table(c).iconedCell().drawInteriorWithFrame(never, frame, 1, "Tavlo");
  ASSERT_EQ(reached.icons.size(), 1u);
  EXPECT_EQ(reached.icons[0].first, root_ + "/Applications/Vistaro.app");
  // The icon begins 3 to the right of the frame, 10 + 3 = 13.
  EXPECT_EQ(reached.icons[0].second.x, 13);
  EXPECT_EQ(reached.icons[0].second.width, 16);
  EXPECT_TRUE(never.icons.empty());
  // Both rows keep the space for an icon, so their texts line up: 10 + 22 = 32 from the left, and
  // 200 - 22 = 178 wide.
  for (const auto* p : {&reached, &never}) {
    ASSERT_EQ(p->texts.size(), 1u);
    EXPECT_EQ(p->texts[0].second.x, 10 + 22);
    EXPECT_EQ(p->texts[0].second.width, 200 - 22);
  }
}

TEST_F(ResultTableTest, ACellWithoutImageStartsItsTextAtTheMargin) {
  // With no image asked for, the text moves back to the margin of 3 instead of the 22 that an icon
  // column takes.
  auto layout = IconedCell::layoutFor(Rect{0, 0, 100, 18}, false);
  EXPECT_FALSE(layout.imageRect);
  EXPECT_EQ(layout.textRect.x, 3);
}

TEST_F(ResultTableTest, AnInstallListGoneMissingEndsTheInstaller) {
  Controller& c = startWithList();
  // Removed after the setup, so the table meets the loss while it is being read.
  std::filesystem::remove(root_ + c._session.params._xmlPath);
  EXPECT_EQ(c.tableViewObjectValue("result", 0), "");
  // The other cells of the table say nothing more.
  auto rows = c.tableView->rows();
  EXPECT_EQ(rows[1], (std::vector<std::string>{"", ""}));
  auto dialogs = transcript("dialog");
  // Reading the remaining cells must not bring up the error again, hence exactly one dialog for
  // error 8.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["text"], platform::format(text("erm100"), 8));
  EXPECT_TRUE(app_->isTerminated());
}

}  // namespace
}  // namespace ostrand
