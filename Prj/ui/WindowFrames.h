// Where the controls of the installer's windows sit: what the original's
// window descriptions fix, in points from the top-left corner of each
// window's content (or of a tab page). Kept in one place so the windows can
// be laid out together; back ends without a screen ignore it.
#pragma once

namespace ostrand {

struct MainWindowNib;
class AlertWinCtrl;
class OutputErrorWinCtrl;

// The main window with its three pages, and the "calculating" panel.
void placeMainWindow(MainWindowNib& nib);
// The invitation page's two choices, once their titles are known: each as
// tall as its wrapped title needs, the window taller when they need more room.
void fitInvitationChoices(MainWindowNib& nib);
void placeAlertWindow(AlertWinCtrl& alert);
void placeOutputErrorWindow(OutputErrorWinCtrl& window);

}  // namespace ostrand
