// ostrand-uninstall: removes an application that the installer installed,
// with its components, its desktop entry and its entries in the records, so
// that a user has a way out that does not need the maker's updater. It works
// as component mode does: with the process's own rights, on the same
// records, each component through component mode's own uninstall.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Prj/component/ComponentMode.h"
#include "Prj/engine/ItemOperations.h"
#include "Prj/engine/RunSession.h"
#include "Prj/engine/SystemServices.h"
#include "Prj/records/AULogXML.h"
#include "Prj/records/InstallRecords.h"
#include "Prj/records/InstallerLogRules.h"
#include "Prj/records/RecordFile.h"
#include "Prj/records/RecordsLock.h"
#include "Prj/records/UnInstallLogXML.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/workspace/Alias.h"
#include "platform/workspace/DesktopEntries.h"
#include "tools/ostrand-uninstall/QuietWindows.h"

namespace {

using platform::PlistValue;

constexpr const char* kUsage =
    "usage: ostrand-uninstall [--bundle APP] NAME\n"
    "\n"
    "Removes the application NAME that the installer installed: the bundle the installer log\n"
    "records under NAME (it must lie below \"/Applications\"), every component installed\n"
    "into it (\"COMPONENT__for__NAME\" in the uninstall log list, removed as the differential\n"
    "updater's uninstall request removes it), its desktop entry, and its entries in the\n"
    "installer log and the auto-update log. It acts with its own rights, like component mode:\n"
    "run it as the user who may change the installed files (root for a machine-wide install).\n"
    "\n"
    "  --bundle APP  the installer bundle whose settings (layout, auto-update log passphrase)\n"
    "                are used (default: the installer of this installation)\n"
    "\n"
    "Exit status: 0 removed, 1 not recorded or not all removed (each reason on standard\n"
    "error), 2 usage error.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "ostrand-uninstall: %s\n", message.c_str());
  return 1;
}

// The bundle the installer log records under the name, as a logical path;
// an empty text with the reason in why when there is none to trust. A
// recorded bundle that is gone already (an earlier uninstall stopped before
// the records) sets gone, so that the records can still be cleared.
std::string recordedBundle(const PlistValue& aliases, const std::string& name, std::string& why, bool& gone) {
  const PlistValue* alias = aliases.get(name);
  if (!alias || !alias->data()) {
    why = "the installer log records no application named \"" + name + "\"";
    return {};
  }
  auto path = platform::resolveAliasData(*alias->data());
  if (!path) {
    gone = true;
    return {};
  }
  // The log is a file others may have written: only a bundle below the
  // applications folder is ever removed.
  const std::string logical = platform::standardizePath(*path);
  if (logical.rfind("/Applications/", 0) != 0 || platform::pathExtension(logical) != "app") {
    why = "the installer log names " + logical + " for \"" + name +
          "\", which is no application bundle below /Applications: left alone";
    return {};
  }
  return logical;
}

// The components installed into the application: the entries of the
// uninstall log list named "COMPONENT__for__NAME".
std::vector<std::string> componentsOf(const std::string& name) {
  std::vector<std::string> components;
  const std::string suffix = "__for__" + name;
  for (const auto& entry : ostrand::UnInstallLogXML::sharedUnInstallLogXML().document().root().children()) {
    std::string appName = entry.attribute("AppName").value_or("");
    if (appName.size() > suffix.size() &&
        appName.compare(appName.size() - suffix.size(), suffix.size(), suffix) == 0)
      components.push_back(appName.substr(0, appName.size() - suffix.size()));
  }
  return components;
}

// The installer of this installation: beside an installed program
// (PREFIX/bin and PREFIX/lib/ostrand), else the one of the build tree.
std::string defaultInstaller() {
  char self[4096];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string bin = platform::deletingLastPathComponent(std::string(self, static_cast<size_t>(length)));
    std::string installed =
        platform::deletingLastPathComponent(bin) + "/" OSTRAND_BUNDLES_SUBDIR "/Ostrand.app";
    struct stat st {};
    if (::stat((installed + "/Contents/Info.plist").c_str(), &st) == 0) return installed;
  }
  return OSTRAND_UNINSTALL_BUNDLE;
}

}  // namespace

int main(int argc, char** argv) {
  auto commandLine = platform::parseCommandLine(
      {"ostrand-uninstall", kUsage, {{"--bundle", platform::OptionValue::Required}}}, argc, argv);
  if (commandLine.exitStatus) return *commandLine.exitStatus;
  const std::vector<std::string>& operands = commandLine.line.operands();
  if (operands.size() != 1 || operands[0].empty())
    return platform::usageError("ostrand-uninstall", "give the name of one installed application");
  const std::string name = operands[0];
  platform::setLogIdentity("ostrand-uninstall");
  platform::RunLoop::main();
  platform::Bundle::setMainBundlePath(commandLine.line.value("--bundle").value_or(defaultInstaller()));

  ostrand::RunSession session;
  ostrand::SystemServices& services = ostrand::defaultSystemServices();
  ostrand::ItemOperations operations(services);
  ostrand::QuietWindows windows;
  ostrand::InstallRecords records(session, services, operations, windows);

  struct stat st {};
  if (::lstat(platform::realPath(ostrand::_INSTALLER_LOG_PATH).c_str(), &st) != 0)
    return fail("there is no installer log (" + platform::realPath(ostrand::_INSTALLER_LOG_PATH) +
                "): nothing was installed here");
  // The records are loaded, changed and written back whole: another
  // installer must not do the same meanwhile.
  ostrand::RecordsLock::Options lockOptions;
  lockOptions.services = &services;
  lockOptions.waiting = [] { std::fprintf(stderr, "ostrand-uninstall: waiting for another installer\n"); };
  auto recordsLock = ostrand::RecordsLock::acquire(lockOptions);
  if (!recordsLock) return fail(recordsLock.error());
  auto copies = records.loadInstallerLog();
  std::string why;
  bool gone = false;
  const std::string bundle = recordedBundle(copies.aliases, name, why, gone);
  if (bundle.empty() && !gone) return fail(why);

  ostrand::AULogXML& auLog = ostrand::AULogXML::sharedAULogXML();
  auLog.setSystemServices(&services);
  if (auLog.loadFromFile() != 1) return fail("the auto-update log cannot be read: nothing was removed");

  bool complete = true;
  for (const std::string& component : componentsOf(name)) {
    ostrand::ComponentMode mode(session, services, operations, windows, false);
    if (!mode.uninstall(name, component)) {
      complete = false;
      std::fprintf(stderr, "ostrand-uninstall: the component %s was not removed completely (see the log)\n",
                   component.c_str());
    } else {
      std::printf("removed the component %s\n", component.c_str());
    }
  }

  if (gone) {
    std::printf("the application %s is gone already; its records are cleared\n", name.c_str());
  } else if (!services.removeItem(bundle)) {
    complete = false;
    std::fprintf(stderr, "ostrand-uninstall: cannot remove %s (%s)\n", platform::realPath(bundle).c_str(),
                 "not allowed, or in use: run it with the rights the install had");
  } else {
    std::printf("removed %s\n", platform::realPath(bundle).c_str());
  }

  // The records forget the application only once it is gone.
  if (complete) {
    if (auLog.deleteAppLocal(name) && auLog.saveToFile(nullptr) != 0) {
      complete = false;
      std::fprintf(stderr, "ostrand-uninstall: the auto-update log cannot be written\n");
    }
    PlistValue log = session.results._installLog;
    if (PlistValue* aliases = log.dict() ? &(*log.dict())["ApplicationPath"] : nullptr) aliases->erase(name);
    if (PlistValue* ccl = log.dict() && log.get("CCLInfo") ? &(*log.dict())["CCLInfo"] : nullptr)
      ccl->erase(name);
    auto text = platform::toXmlPlist(log);
    platform::Status written = text ? ostrand::replaceRecordFile(ostrand::_INSTALLER_LOG_PATH,
                                                                 platform::Bytes(text->begin(), text->end()))
                                    : platform::Status(text.failure());
    if (!written) {
      complete = false;
      std::fprintf(stderr, "ostrand-uninstall: the installer log cannot be written: %s\n",
                   written.error().c_str());
    }
  }
  platform::syncDesktopEntries("/Applications");
  return complete ? 0 : 1;
}
