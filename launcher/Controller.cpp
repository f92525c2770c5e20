#include "launcher/Controller.h"

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/OpenPanel.h"
#include "platform/workspace/DocumentOpening.h"

namespace leafwick {
namespace {

using platform::ui::AlertStyle;
using platform::ui::Application;

// The launcher's texts: a missing key (or a launcher outside its bundle)
// yields the key itself.
struct Texts {
  std::string name, extension, filename, ex1, ok, alt, ex2;
};

Texts loadTexts(const platform::Bundle* bundle) {
  auto text = [bundle](const char* key) { return bundle ? bundle->localizedString(key) : std::string(key); };
  return {text("name"),      text("extension"),  text("filename"),  text("DIALOG_EX1"),
          text("DIALOG_OK"), text("DIALOG_Alt"), text("DIALOG_EX2")};
}

// The panel starts in "/Applications"; a desktop without one keeps its
// applications as desktop entries, and the panel starts among those.
std::string applicationsFolder() {
  std::error_code ec;
  if (std::filesystem::is_directory(platform::realPath("/Applications"), ec)) return "/Applications";
  std::string desktop = platform::ui::desktopApplicationsFolder();
  return desktop.empty() ? std::string("/Applications") : desktop;
}

void askForAttention(Application& app) {
  app.requestUserAttention(platform::ui::AttentionRequest::Critical);
  app.activateIgnoringOtherApps(true);
}

}  // namespace

Controller* Controller::init() {
  if (Document::init() == nullptr) return nullptr;
  Application& app = Application::shared();
  auto bundle = platform::Bundle::main();
  const Texts texts = loadTexts(bundle.get());

  std::optional<std::string> document;
  if (bundle) document = bundle->pathForResource(texts.name, texts.extension);

  if (document) {
    if (!platform::openFile(*document)) {
      askForAttention(app);
      int choice = platform::ui::runAlertPanel(AlertStyle::Critical, texts.filename, texts.ex1,
                                               {texts.ok, "DIALOG_OK"}, {texts.alt, "DIALOG_Alt"});
      if (choice == platform::ui::kAlertAlternateReturn) {
        platform::ui::OpenPanel panel;
        if (panel.runModalForDirectory(applicationsFolder(), "", {"app"}) == platform::ui::kOKButton) {
          // Whether the chosen application manages is its own affair; a
          // program that cannot be started at all is logged.
          if (!platform::openFile(*document, platform::realPath(panel.filename()))) {
            platform::logFormat(platform::LogLevel::Notice, "%s could not open %s", panel.filename(),
                                *document);
          }
        }
      }
    }
  } else {
    askForAttention(app);
    platform::ui::runAlertPanel(AlertStyle::Critical, texts.filename, texts.ex2, {texts.ok, "DIALOG_OK"});
  }

  app.terminate(0);
  return this;
}

}  // namespace leafwick
