/*
 * Assigns fixed frames to the controls of the main window, the calculating panel, the alert and
 * the output-error window. placeMainWindow gives the starting layout; fitInvitationChoices later
 * replaces the frames that depend on how tall the two choice titles turn out, so running
 * placeMainWindow again undoes that fit. Both start from the same constants and keep no state
 * between calls.
 */
#include "Prj/ui/WindowFrames.h"

#include <algorithm>

#include "Prj/ui/AlertWinCtrl.h"
#include "Prj/ui/MainWindowNib.h"
#include "Prj/ui/OutputErrorWinCtrl.h"

namespace ostrand {

using platform::ui::Rect;

namespace {

// The main window's pages: a margin all round and the page's button at the
// bottom right.
constexpr double kWidth = 600, kHeight = 400;
constexpr double kMargin = 30;
constexpr double kInner = kWidth - 2 * kMargin;
constexpr Rect kPageButton{kWidth - kMargin - 110, kHeight - 70, 110, 32};
// A bar with its percentage to the right.
constexpr double kBarWidth = kInner - 60;
// 30 + 480 + 10 = 520, so the 50-point percentage fields end at 570, exactly at the right margin.
constexpr double kPercentX = kMargin + kBarWidth + 10;

}  // namespace

void placeMainWindow(MainWindowNib& nib) {
  nib.mainWindow.setContentSize(kWidth, kHeight);
  nib.tab.setFrame({0, 0, kWidth, kHeight});

  nib.itemField.setFrame({kMargin, 40, kInner, 22});
  nib.copyIndicator.setFrame({kMargin, 68, kBarWidth, 20});
  nib.copyStr.setFrame({kPercentX, 68, 50, 20});
  nib.totalField.setFrame({kMargin, 124, kInner, 22});
  nib.progressIndicator.setFrame({kMargin, 152, kBarWidth, 20});
  nib.progressStr.setFrame({kPercentX, 152, 50, 20});
  nib.tab1TimeLabel.setFrame({kMargin, 200, 170, 22});
  nib.timeField.setFrame({kMargin + 175, 200, kInner - 175, 22});
  nib.tab1Button.setFrame(kPageButton);

  nib.zepView.setFrame({kMargin, 24, kInner, 150});
  nib.inviStrField.setFrame({kMargin, 182, kInner, 44});
  nib.registYes.setFrame({kMargin, 232, kInner, 24});
  nib.registNo.setFrame({kMargin, 260, kInner, 24});
  nib.tab2dButton.setFrame(kPageButton);
  // Starting 8 below the button's top centres the 16-point bar on the 32-point button.
  nib.zepBusyIndicator.setFrame({kMargin, kPageButton.y + 8, 200, 16});

  nib.lastPanelStrField.setFrame({kMargin, 18, kInner, 40});
  // 254 points tall, ending at 316 and so 14 above the page button.
  nib.tableView.setFrame({kMargin, 62, kInner, kHeight - 62 - 84});
  nib.tab3Button.setFrame(kPageButton);

  nib.calculatingPanel.setContentSize(360, 100);
  nib.calculatingStrField.setFrame({20, 20, 320, 22});
  nib.calculatingIndicator.setFrame({20, 56, 320, 20});
}

void fitInvitationChoices(MainWindowNib& nib) {
  constexpr double kChoice = 24, kGap = 4, kFirst = 232;
  // Above the choices only the hidden invitation text may give way.
  constexpr double kHighest = 182;
  const double yes = std::max(kChoice, nib.registYes.fittingHeight(kInner, kChoice));
  const double no = std::max(kChoice, nib.registNo.fittingHeight(kInner, kChoice));
  const double room = kPageButton.y - 8;
  // Two titles of 24 give 322 - 24 - 4 - 24 = 270, held at 232; two of 60 move the pair up to 198;
  // two of 80 would need 158 and stop at 182, leaving 24 points for the window to grow.
  const double top = std::clamp(room - yes - kGap - no, kHighest, kFirst);
  nib.registYes.setFrame({kMargin, top, kInner, yes});
  nib.registNo.setFrame({kMargin, top + yes + kGap, kInner, no});
  // What still does not fit makes the window taller, the pages' buttons
  // staying at its bottom.
  const double grow = std::max(0.0, top + yes + kGap + no - room);
  // Computed from the constants rather than the present size, so repeated calls do not add up and
  // shorter titles shrink the window again.
  nib.mainWindow.setContentSize(kWidth, kHeight + grow);
  nib.tab.setFrame({0, 0, kWidth, kHeight + grow});
  Rect button = kPageButton;
  button.y += grow;
  nib.tab1Button.setFrame(button);
  nib.tab2dButton.setFrame(button);
  nib.tab3Button.setFrame(button);
  nib.zepBusyIndicator.setFrame({kMargin, button.y + 8, 200, 16});
  nib.tableView.setFrame({kMargin, 62, kInner, kHeight + grow - 62 - 84});
}

void placeAlertWindow(AlertWinCtrl& alert) {
  alert.window().setContentSize(440, 160);
  alert.iconView->setFrame({20, 20, 64, 64});
  alert.strField->setFrame({104, 20, 316, 84});
  alert.defaultButton->setFrame({320, 116, 100, 30});
  alert.alternateButton->setFrame({210, 116, 100, 30});
}

void placeOutputErrorWindow(OutputErrorWinCtrl& window) {
  window.window().setContentSize(480, 330);
  window._errTitleTxtField->setFrame({20, 14, 440, 22});
  window._messageTxtField->setFrame({20, 40, 440, 40});
  window._errTxtView->setFrame({20, 86, 440, 186});
  window._OKButton->setFrame({360, 284, 100, 30});
}

}  // namespace ostrand
