// The installer's one application object: the application's delegate, the
// main window's controller and the data source of the result table. Its
// operations are defined by subsystem, the way categories would split one
// class, each in Controller<Subsystem>.cpp in the folder of its subsystem:
//   Prj/Controller/Controller.cpp                start-up and lifecycle
//   Prj/Controller/ControllerEvents.cpp          the Apple events
//   Prj/Controller/ControllerFinish.cpp          the result page and the end
//   Prj/Controller/ControllerLauncherWatch.cpp   the watch over the launching process
//   Prj/Controller/ControllerPreInstall.cpp      the pre-install item
//   Prj/Controller/ControllerEngine.cpp          the system services, the records, the run's start
//   Prj/Controller/ControllerComponentMode.cpp   component mode's start (Prj/component/)
//   Prj/registration/ControllerRegistration.cpp  the invitation pages
//   Prj/ui/ControllerProgress.cpp                indicators and the run's timers
//   Prj/ui/ControllerDialogs.cpp                 the interruption and error dialogs
//   Prj/ui/ControllerResultTable.cpp             the result table's data source
// The engine's and the records' folders belong to a library that links no
// window code and nothing of this class (ostrand_engine), so the Controller's
// side of the run and of component mode sits in Prj/Controller; component
// mode itself is Prj/component/ComponentMode.h. The install
// thread itself is InstallRun (Prj/engine/InstallRun.h), the record
// operations are InstallRecords (Prj/records/InstallRecords.h).
//
// Threads: everything runs on the main thread except the install (or
// pre-install) worker, which the run's session (_session,
// Prj/engine/RunSession.h) starts and joins and which shares only the
// session with it; the session's channel states the ordering.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Prj/Controller/LaunchArguments.h"
#include "Prj/engine/RunCodes.h"
#include "Prj/engine/RunSession.h"
#include "Prj/engine/RunSizes.h"
#include "Prj/engine/RunWindows.h"
#include "Prj/records/InstallRecords.h"
#include "platform/auth/Authorization.h"
#include "platform/events/AEDesc.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace platform {
class ProcessPin;
}
namespace platform::ui {
class Window;
class TabView;
class TextField;
class Button;
class ProgressIndicator;
class ImageView;
class TableView;
class View;
class MenuItem;
}  // namespace platform::ui

namespace ostrand {

class Progress;
class ZEPView;
class RegistrationRun;
struct MainWindowNib;
class SystemServices;
class ItemOperations;

inline constexpr const char* _HUB_SIGNATURE = "'TRMc'";
inline constexpr const char* _RDQ_SIGNATURE = "'WrPr'";
// The exit status of a normal-mode run that installed nothing or in which an
// item failed (the launcher passes it on); 0 needs one item installed.
inline constexpr int kRunFailedStatus = 1;

class Controller : public platform::ui::ApplicationDelegate, public RunWindows {
 public:
  // init: the initial values, and the launch arguments of this process (or
  // the ones given, for tests).
  Controller();
  explicit Controller(const std::vector<std::string>& arguments);
  ~Controller() override;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // --- Start-up and lifecycle (Controller.cpp) ---
  void awakeFromNib();
  // Ends a process that is not installing once a stop signal has come; a
  // run sees the signal itself (Prj/engine/StopSignals.h).
  void watchStopSignals();
  platform::ui::TerminateReply applicationShouldTerminate(platform::ui::Application&) override;
  void applicationDidHide(platform::ui::Application&) override;
  void applicationDidUnhide(platform::ui::Application&) override;
  bool validateMenuItem(const platform::ui::MenuItem& item) override;
  void terminate();
  void didEndSheet(int returnCode);
  // For the run, on the main thread: hide the installer while a program it
  // launched runs, and bring it to the front again afterwards.
  void hideApplication() override;
  void activateApplication() override;

  int get_q() const { return _session.flags().waitingForProgram() ? 1 : 0; }
  void set_q(int value) { _session.flags().setWaitingForProgram(value != 0); }
  bool get_waitingForOutsideAppTerminated() const { return _session.flags().programWatched(); }
  bool canSetProgress() const { return _session.flags().canSetProgress(); }
  Answer getDialogResult() const { return _session.channel().currentAnswer(); }

  // --- Events and finishing (ControllerEvents.cpp, ControllerFinish.cpp) ---
  void aeHandller();
  void quitKickstandApp();
  void sendAeToQVT(int value);
  void terminateAppSendingAeToDeltaflow();
  void completeButtonAction();
  // The status the process ends with when it ends through the Controller:
  // 0 for a run that installed at least one item and failed none, else
  // kRunFailedStatus (kComponentModeFailureStatus in component mode).
  int runExitStatus() const;
  // The workspace's application notifications while the run waits for an
  // application it started; info holds "NSApplicationPath",
  // "NSApplicationProcessIdentifier" and the serial-number keys.
  void notified(const std::string& name, const platform::PlistValue& info) override;
  // Whether an event came from the process that launched the installer, or
  // from the one whose pid came with "/ProcessID".
  bool isFromLauncher(const platform::AppleEvent& event) const;
  bool isFromDeltaflow(const platform::AppleEvent& event) const;
  // Until the parameters of the mode arrive, the process that must send them
  // (the launcher, or the updater in component mode) is watched: once it has
  // ended nobody can send them, so the installer ends too
  // (ControllerLauncherWatch.cpp).
  void watchLauncher();
  void stopWatchingLauncher();

  // --- Dialogs (Prj/ui/ControllerDialogs.cpp) ---
  void errorDialogShow(const std::string& message) override;

  // --- The run (ControllerEngine.cpp, ControllerFinish.cpp, ControllerPreInstall.cpp) ---
  void beginAppInstall();
  void doInstallCancel() override;
  // The pre-install item (ControllerPreInstall.cpp): accAndAppInstall has
  // the session run accInstall on a thread of its own, then the main run
  // starts from the main thread.
  void accAndAppInstall(const std::string& accInstallPlistPath);
  void accInstall(const std::string& accInstallPlistPath);
  // What the item operations read of the installer, filled in before a run.
  void prepareItemOperations();
  void componentModeStart();
  void invitationPanelShow();
  // Registration pages (ControllerRegistration.cpp).
  void invitationPanelNextButtonAction();
  void openInvitationAddress(const std::string& address);
  std::shared_ptr<RegistrationRun> _registrationRun;
  // Shows the result page with the result table, then the finish step.
  void showResultPage();

  // --- Fields. Launch and identity ---
  platform::ProcessSerialNumber _psn;
  bool _isLaunchedByDeltaflow = false;
  int32_t _pid = 0;
  bool _hideProgressBar = false;
  bool _isAutoUpdateMode = false;
  int _LaunchedByHUB = 0;

  // Install parameters the run does not read (its own are the session's).
  int _selectedCountry = 0;
  bool _zepPlistFlag = false;
  bool _accInstallFlag = false;

  // The run (Prj/engine/RunSession.h): the install parameters, the
  // interruption protocol, the signals, the results and the install thread.
  // The destructor joins its threads before anything they use goes.
  RunSession _session;

  // Main thread only.
  platform::PlistValue _launchInfo;
  platform::PlistValue _userInfoDict;
  Progress* _progress = nullptr;
  platform::RunLoop::TimerId _progressTimer = 0;
  platform::RunLoop::TimerId _watchInstallStateTimer = 0;
  bool _observingFinishNotification = false;

  // Window outlets, connected by the main window description (MainWindowNib).
  platform::ui::Window* mWindow = nullptr;
  platform::ui::TabView* mTab = nullptr;
  platform::ui::ProgressIndicator* copyIndicator = nullptr;
  platform::ui::ProgressIndicator* progressIndicator = nullptr;
  platform::ui::TextField* itemField = nullptr;
  platform::ui::TextField* totalField = nullptr;
  platform::ui::TextField* timeField = nullptr;
  platform::ui::TextField* copyStr = nullptr;
  platform::ui::TextField* progressStr = nullptr;
  platform::ui::Button* progreeeStopButton = nullptr;
  platform::ui::TextField* lastPanelStrField = nullptr;
  platform::ui::Button* tab1Button = nullptr;
  platform::ui::TextField* tab1TimeLabel = nullptr;
  platform::ui::Button* tab2dButton = nullptr;
  platform::ui::Button* tab3Button = nullptr;
  platform::ui::Button* registZEPRadioButtonYes = nullptr;
  platform::ui::Button* registZEPRadioButtonNo = nullptr;
  ZEPView* myZEPView = nullptr;
  platform::ui::TableView* tableView = nullptr;
  platform::ui::TextField* inviStrField = nullptr;
  platform::ui::Window* calculatingPanel = nullptr;
  platform::ui::TextField* calculatingStrField = nullptr;
  platform::ui::ProgressIndicator* calculatingIndicator = nullptr;
  platform::ui::MenuItem* preMenuItem = nullptr;
  platform::ui::MenuItem* quitMenuItem = nullptr;
  platform::ui::MenuItem* showAllItem = nullptr;
  platform::ui::MenuItem* hideOthersMenuItem = nullptr;
  platform::ui::MenuItem* hideOstrandMenuItem = nullptr;
  platform::ui::MenuItem* aboutOstrandMenuItem = nullptr;
  platform::ui::MenuItem* servicesMenuItem = nullptr;

  // --- Progress, interruption dialogs and the result table (Prj/ui/) ---
  // allValue and sum: the item's and the run's bytes, as doubles.
  double allValue() const { return static_cast<double>(_session.flags().itemBytes()); }
  double sum() const { return static_cast<double>(_session.flags().runBytes()); }
  // Indicator operations (ControllerProgress.cpp); main thread, at the
  // worker's request.
  void initializeAllIndicator() override;
  void initializeItemIndicator(const std::string& itemName) override;
  void correctItemIndicator() override;
  void correctAllIndicator() override;
  void hideCalculatingSheet() override;
  void showCalculatingText(const std::string& text) override;
  void transcriptRunSizes(const RunSizes& sizes) override;
  // The two 0.1 s timers of a run, in the default and event-tracking modes.
  void startRunTimers() override;
  void invalidateRunTimers();
  void watchInstallState() override;
  bool runTimersActive() const override { return _watchInstallStateTimer != 0; }
  // Dialogs (ControllerDialogs.cpp).
  void actionForInterruptedReason();
  // info: "message" and "outputError".
  void showOutputError(const platform::PlistValue& info) override;
  void setProgreeeStopButtonEnabled(bool enabled) override;
  void copyProgressCancelButtonAction();
  // False once Stop was pressed (or the run disabled the control for its
  // last item); the run reads the same signal of the session.
  bool isProgreeeStopButtonEnabled() const { return _session.flags().stopButtonEnabled(); }
  // The result table's data source (ControllerResultTable.cpp).
  int numberOfRowsInTableView();
  std::string tableViewObjectValue(const std::string& column, int row);
  // Set once the vanished install list has been reported, so the table's
  // other cells do not report it again while the application ends.
  bool _installListGoneReported = false;

  // --- The install run and its item operations (Prj/engine/) ---
  // The install thread's body (ControllerEngine.cpp); its argument is
  // _session.params._xmlPath.
  void install(std::string xmlPath);
  // The system services of the run (the installer's own unless a test gives
  // others before beginAppInstall) and the item operations built on them.
  void setSystemServices(SystemServices* services);
  SystemServices& systemServices();
  ItemOperations& itemOperations();

  // --- Install records (Prj/records/InstallRecords.h) ---
  // The record operations on this controller's run state and services.
  InstallRecords records();

  MainWindowNib& nib() { return *nib_; }

 private:
  void init(const std::vector<std::string>& arguments);
  bool installNormalModeHandlers();
  std::string bundleRootFolder() const;

  std::unique_ptr<MainWindowNib> nib_;
  SystemServices* systemServices_ = nullptr;
  std::shared_ptr<ItemOperations> itemOperations_;
  // The launcher and the updater, pinned when first seen, so that their pids
  // cannot be taken over by another process later.
  std::shared_ptr<platform::ProcessPin> launcherPin_;
  std::shared_ptr<platform::ProcessPin> deltaflowPin_;
  platform::RunLoop::TimerId launcherWatch_ = 0;
};

}  // namespace ostrand
