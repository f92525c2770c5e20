/*
 * Builds the main window's view tree and ties it to a controller. The constructor fills the three
 * pages, the calculating panel and the menu; connect() then hands the controller pointers to these
 * member views and installs the handlers that call back into it. The views are members, so this
 * object must stay in place while the outlets are in use, and the controller must live as long as
 * the handlers can fire.
 */
#include "Prj/ui/MainWindowNib.h"

#include "Prj/Controller/Controller.h"
#include "Prj/ui/ResultTable.h"
#include "Prj/ui/WindowFrames.h"
#include "platform/ui/Application.h"

namespace ostrand {

namespace ui = platform::ui;

MainWindowNib::MainWindowNib() {
  mainWindow.contentView().addSubview(tab);
  ui::View& progress = tab.addPage("1");
  for (ui::View* v :
       std::initializer_list<ui::View*>{&itemField, &copyIndicator, &copyStr, &totalField, &progressIndicator,
                                        &progressStr, &tab1TimeLabel, &timeField, &tab1Button}) {
    progress.addSubview(*v);
  }
  ui::View& invitation = tab.addPage("2");
  for (ui::View* v : std::initializer_list<ui::View*>{&zepView, &inviStrField, &registYes, &registNo,
                                                      &tab2dButton, &zepBusyIndicator}) {
    invitation.addSubview(*v);
  }
  ui::View& result = tab.addPage("3");
  // The columns are added before awakeFromNib(), which attaches the cell drawer to the "name"
  // column.
  tableView.addColumn("name", "", true);
  tableView.addColumn("result");
  tableView.awakeFromNib();
  result.addSubview(tableView);
  result.addSubview(lastPanelStrField);
  result.addSubview(tab3Button);
  tab2dButton.setDefault(true);
  tab3Button.setDefault(true);
  // The invitation page opens with the registYes choice already made.
  registYes.setOn(true);
  zepBusyIndicator.setIndeterminate(true);
  zepBusyIndicator.setHidden(true);

  calculatingPanel.contentView().addSubview(calculatingStrField);
  calculatingPanel.contentView().addSubview(calculatingIndicator);
  calculatingIndicator.setIndeterminate(true);

  // The menu bar shows the application menu; opening it validates the items.
  mainWindow.setMenu(
      &appMenu,
      [this] {
        // Before connect() there is no controller to ask, so the menu opens with its items
        // unvalidated.
        if (controller_)
          appMenu.update([this](const ui::MenuItem& i) { return controller_->validateMenuItem(i); });
      },
      [this](ui::MenuItem& item) { chooseMenuItem(item); });
  placeMainWindow(*this);
}

// Fills the outlets and wires the actions; to be called once the controller exists and before
// anything relies on its outlets.
void MainWindowNib::connect(Controller& c) {
  c.mWindow = &mainWindow;
  c.mTab = &tab;
  c.copyIndicator = &copyIndicator;
  c.progressIndicator = &progressIndicator;
  c.itemField = &itemField;
  c.totalField = &totalField;
  c.timeField = &timeField;
  c.copyStr = &copyStr;
  c.progressStr = &progressStr;
  c.progreeeStopButton = &tab1Button;
  c.lastPanelStrField = &lastPanelStrField;
  c.tab1Button = &tab1Button;
  c.tab1TimeLabel = &tab1TimeLabel;
  c.tab2dButton = &tab2dButton;
  c.tab3Button = &tab3Button;
  c.registZEPRadioButtonYes = &registYes;
  c.registZEPRadioButtonNo = &registNo;
  c.myZEPView = &zepView;
  c.tableView = &tableView;
  resultSource = makeResultTableSource(c);
  // The table gets a bare pointer; resultSource keeps the ownership and must stay alive as long as
  // the table may ask for rows.
  tableView.setDataSource(resultSource.get());
  c.inviStrField = &inviStrField;
  c.calculatingPanel = &calculatingPanel;
  c.calculatingStrField = &calculatingStrField;
  c.calculatingIndicator = &calculatingIndicator;
  using Action = ui::MenuItem::Action;
  // Items are looked up by their action, so the outlets depend on neither the titles nor the order
  // of the menu.
  c.preMenuItem = appMenu.item(Action::Preferences);
  c.quitMenuItem = appMenu.item(Action::Terminate);
  c.showAllItem = appMenu.item(Action::ShowAll);
  c.hideOthersMenuItem = appMenu.item(Action::HideOthers);
  c.hideOstrandMenuItem = appMenu.item(Action::Hide);
  c.aboutOstrandMenuItem = appMenu.item(Action::About);
  c.servicesMenuItem = appMenu.item(Action::Services);
  // The item is used without a null check: the standard application menu has to contain a
  // Terminate item.
  c.quitMenuItem->setHandler([&c] { c.terminate(); });
  // Closing the main window is quitting: refused while a run is on, as Quit
  // is; otherwise the application ends, and the window with it.
  mainWindow.setCloseHandler([&c] {
    c.terminate();
    // False keeps the window from closing by itself; whether the application ends is left to
    // terminate().
    return false;
  });
  tab3Button.setAction([&c](ui::Button&) { c.completeButtonAction(); });
  tab2dButton.setAction([&c](ui::Button&) { c.invitationPanelNextButtonAction(); });
  tab1Button.setAction([&c](ui::Button&) { c.copyProgressCancelButtonAction(); });
  // Set last: the menu callbacks test this pointer, and from here on they validate through a
  // controller whose outlets are filled.
  controller_ = &c;
}

// Validates again before performing, so the item is judged by the run's state at this moment, even
// if that changed while the menu was open.
void MainWindowNib::chooseMenuItem(ui::MenuItem& item) {
  if (controller_) appMenu.update([this](const ui::MenuItem& i) { return controller_->validateMenuItem(i); });
  appMenu.perform(item, ui::Application::shared());
}

}  // namespace ostrand
