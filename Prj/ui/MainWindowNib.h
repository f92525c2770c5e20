// The main window description: the main window with its tab view (pages "1"
// progress, "2" registration invitation, "3" result), the "calculating"
// panel, and the application menu. It owns the views; the controller's
// outlets point into it (connect()).
#pragma once

#include <memory>

#include "Prj/registration/ZEPView.h"
#include "Prj/ui/R_TableView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace ostrand {

class Controller;

struct MainWindowNib {
  MainWindowNib();
  // Points the outlets of controller at these views and wires the actions.
  void connect(Controller& controller);

  platform::ui::Window mainWindow{"mainWindow", "Ostrand"};
  platform::ui::TabView tab;

  // Page "1": progress.
  platform::ui::TextField itemField;
  platform::ui::ProgressIndicator copyIndicator;
  platform::ui::TextField copyStr;
  platform::ui::TextField totalField;
  platform::ui::ProgressIndicator progressIndicator;
  platform::ui::TextField progressStr;
  platform::ui::TextField tab1TimeLabel;
  platform::ui::TextField timeField;
  // The page's Cancel button is also its stop control.
  platform::ui::Button tab1Button;

  // Page "2": registration invitation.
  ZEPView zepView;
  platform::ui::TextField inviStrField;
  platform::ui::Button registYes{"", "", platform::ui::Button::Kind::Radio};
  platform::ui::Button registNo{"", "", platform::ui::Button::Kind::Radio};
  platform::ui::Button tab2dButton;
  // Turns while the registration exchange runs.
  platform::ui::ProgressIndicator zepBusyIndicator;

  // Page "3": result.
  R_TableView tableView;
  std::unique_ptr<platform::ui::TableDataSource> resultSource;  // answers for the controller
  platform::ui::TextField lastPanelStrField;
  platform::ui::Button tab3Button;

  platform::ui::Window calculatingPanel{"calculatingPanel"};
  platform::ui::TextField calculatingStrField;
  platform::ui::ProgressIndicator calculatingIndicator;

  // The application menu with its standard items; the outlets point into it.
  platform::ui::Menu appMenu = platform::ui::Menu::standardApplicationMenu("Ostrand");
  // What choosing an item does, after the delegate's validation, as when
  // the menu opens.
  void chooseMenuItem(platform::ui::MenuItem& item);

 private:
  Controller* controller_ = nullptr;
};

}  // namespace ostrand
