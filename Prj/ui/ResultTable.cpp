/*
 * Holds the rules for a row of the result table and the adapter that lets the table ask the
 * controller. A request for a cell goes from the table through ResultTableSource to the
 * controller, which uses resultKey() and iconSourceFor() to work out what to show.
 */
#include "Prj/ui/ResultTable.h"

#include <sys/stat.h>

#include "Prj/Controller/Controller.h"
#include "Prj/engine/InstallList.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::PlistValue;

namespace {

enum class Kind { Missing, Folder, File };

// stat follows links: a link to a folder counts as a folder, a dangling one as missing. Whatever
// else exists counts as a file.
Kind kindOfReal(const std::string& real) {
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return Kind::Missing;
  return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
}

class ResultTableSource : public platform::ui::TableDataSource {
 public:
  explicit ResultTableSource(Controller& controller) : controller_(controller) {}
  int numberOfRows(platform::ui::TableView&) override { return controller_.numberOfRowsInTableView(); }
  std::string objectValue(platform::ui::TableView&, const std::string& column, int row) override {
    return controller_.tableViewObjectValue(column, row);
  }

 private:
  Controller& controller_;
};

}  // namespace

std::string resultKey(const std::vector<int>& results, int row) {
  // A row beyond the results has none yet: with three results, row 3 gives "str100", while a code
  // not listed below gives "str101".
  if (row < 0 || static_cast<size_t>(row) >= results.size()) return "str100";
  switch (results[static_cast<size_t>(row)]) {
    case kItemInstalled:
      return "str102";
    case kItemInstalledOver:
      return "str103";
    case kItemFailed:
      return "str104";
    default:
      return "str101";
  }
}

// Picks the path whose icon stands for the item, from its place on the disc and its search path.
// No value means that no icon is to be drawn.
std::optional<std::string> iconSourceFor(const PlistValue& item, const std::string& rootFolderPath,
                                         const std::string& langCode, const std::string& ownBundle) {
  const std::string p = platform::realPath(discPathAsComponent(rootFolderPath, item.stringFor("Path")));
  const std::string s = effectiveSearchPath(item, langCode);
  // An item without "Path" does not lie anywhere on the disc; joined as it
  // stands it would name the disc itself and give every such row its icon.
  const Kind p_kind = item.stringFor("Path").empty() ? Kind::Missing : kindOfReal(p);
  // Without a search path, a folder on the disc shows its own icon, a missing item that of
  // ownBundle, and a plain file none.
  if (s.empty()) {
    if (p_kind == Kind::Folder) return p;
    if (p_kind == Kind::Missing) return ownBundle;
    return std::nullopt;
  }
  if (itemKindOf(s) == ItemKind::Pdf) {
    // The document named by "PDFPath" is preferred if it exists; otherwise the search path serves,
    // whether or not anything is there.
    if (const PlistValue* pdf = item.get("PDFPath"); pdf != nullptr && pdf->isString()) {
      std::string pdf_path = platform::realPath(*pdf->string());
      if (kindOfReal(pdf_path) != Kind::Missing) return pdf_path;
    }
    return platform::realPath(s);
  }
  // For other kinds a folder on the disc wins over the search path.
  return p_kind == Kind::Folder ? p : platform::realPath(s);
}

bool realPathExists(const std::string& real) { return kindOfReal(real) != Kind::Missing; }

// The caller owns the source, which refers to the controller and must not be used after it is
// gone.
std::unique_ptr<platform::ui::TableDataSource> makeResultTableSource(Controller& controller) {
  return std::make_unique<ResultTableSource>(controller);
}

}  // namespace ostrand
