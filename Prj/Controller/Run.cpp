// Where the install run begins, and the result page it ends on.
#include "Prj/Controller/Controller.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Transcript.h"
#include "platform/ui/Window.h"

namespace ostrand {

namespace ui = platform::ui;

// The install run proper (timers, worker thread, items) continues from here.
// Until it does, the run ends at once without installing anything: the
// calculation sheet closes, the run counts as started and finished without
// interruption, and the end of the run takes its normal course.
void Controller::beginAppInstall() {
  ui::Application::shared().endSheet(*calculatingPanel);
  calculatingIndicator->stopAnimation();
  _resultArray.clear();
  _interruptedReason.store(0);
  _currentInstallState.store(1, std::memory_order_release);
  _notTerminate.store(0);
  if (_isLaunchedByDeltaflow) {
    completeButtonAction();
    return;
  }
  if (_observingFinishNotification) invitationPanelShow();
}

void Controller::showResultPage() {
  mTab->selectTabViewItemWithIdentifier("3");
  tableView->reloadData();
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& cells : tableView->rows()) {
    rows.emplace_back(cells.size() > 0 ? cells[0] : std::string(),
                      cells.size() > 1 ? cells[1] : std::string());
  }
  ui::transcriptResults(rows);
  // Nobody is there to press Finish in an unattended run.
  if (ui::Application::shared().backend().name() == "headless") {
    platform::RunLoop::main().performOnMainThread([this] { tab3Button->performClick(); }, false);
  }
}

}  // namespace ostrand
