// The Controller as the result table's data source: one row per top-level
// item of the list, its name with its icon and its result. The rules of a row
// are in ResultTable.h.
#include "Prj/Controller/Controller.h"
#include "Prj/services/MIGetInfo.h"
#include "Prj/services/SIResource.h"
#include "Prj/ui/R_TableView.h"
#include "Prj/ui/ResultTable.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::PlistValue;

int Controller::numberOfRowsInTableView() {
  return static_cast<int>(_session.results._tableDataArray.size());
}

std::string Controller::tableViewObjectValue(const std::string& column, int row) {
  SIResource& res = SIResource::sharedSIResource();
  // The disc may have been ejected since the run: nothing below can be
  // trusted then, and the installer has nothing left to show.
  if (_installListGoneReported) return {};
  if (!realPathExists(platform::realPath(_session.params._xmlPath))) {
    _installListGoneReported = true;
    errorDialogShow(platform::format(res.TRMString("erm100"), number(RunError::ListGone)));
    terminateAppSendingAeToDeltaflow();
    return {};
  }
  if (column == "result") return res.TRMString(resultKey(_session.results._resultArray, row));
  if (column != "name" || row < 0 || static_cast<size_t>(row) >= _session.results._tableDataArray.size())
    return {};
  const PlistValue& item = _session.results._tableDataArray[static_cast<size_t>(row)];
  auto own_bundle = platform::Bundle::main();
  auto source = iconSourceFor(item, _session.params._rootFolderPath, _session.params._langCode,
                              own_bundle ? own_bundle->path() : std::string());
  IconedCell::Image image;
  bool reached = static_cast<size_t>(row) < _session.results._resultArray.size();
  if (reached && source && realPathExists(*source)) image.iconSource = *source;
  if (auto* table = dynamic_cast<R_TableView*>(tableView)) table->iconedCell().setImage(row, image);
  return MIGetInfo::sharedMIGetInfo().localizedDisplayNameFromAppInfoDict(item);
}

}  // namespace ostrand
