// The result table's rules, apart from the windows so they can be checked on
// their own: the text of a row's result and the file whose icon the row's
// name shows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Plist.h"
#include "platform/ui/TableView.h"

namespace ostrand {

class Controller;

// The string-table key of a row's result: "str100" when the run never
// reached the item (no entry), "str102" installed, "str103" installed over
// an existing copy, "str104" failed, "str101" anything else.
std::string resultKey(const std::vector<int>& results, int row);

// The real path of the file whose icon stands for an item, or nothing. P is
// where the item lies on the disc, S where it is installed (localised), both
// logical; ownBundle is the installer's own bundle (a real path).
std::optional<std::string> iconSourceFor(const platform::PlistValue& item, const std::string& rootFolderPath,
                                         const std::string& langCode, const std::string& ownBundle);

// Whether a real path names a folder or a file (links followed).
bool realPathExists(const std::string& real);

// The controller as the result table's data source (its rows are
// ControllerResultTable.cpp's).
std::unique_ptr<platform::ui::TableDataSource> makeResultTableSource(Controller& controller);

}  // namespace ostrand
