// Where the install run begins, and the result page it ends on.
#include "Prj/Controller/Controller.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/Unattended.h"
#include "platform/ui/Window.h"

namespace ostrand {

namespace ui = platform::ui;

// Ends the run on tab "3". The table is reloaded before its rows are read, so the transcript gets
// the current results.
void Controller::showResultPage() {
  mTab->selectTabViewItemWithIdentifier("3");
  tableView->reloadData();
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& cells : tableView->rows()) {
    // Missing cells become empty strings: a row holding only "A" is passed on as "A" and "".
    rows.emplace_back(cells.size() > 0 ? cells[0] : std::string(),
                      cells.size() > 1 ? cells[1] : std::string());
  }
  ui::transcriptResults(rows);
  ui::pressWhenUnattended(*tab3Button);
}

}  // namespace ostrand
