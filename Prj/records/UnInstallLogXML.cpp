/*
 * Keeps a list, stored as XML in one folder, that maps application names to the paths of their
 * uninstall logs. The constructor loads it, and lookups and changes work on the document in
 * memory, finding entries through getLog. additionalUpdate and deleteUpdate change that document
 * and then store it whole through writeToLogList. A list that did not parse strictly is marked by
 * unreadable_, and no write or removal happens until the damaged file has been copied aside.
 */
#include "Prj/records/UnInstallLogXML.h"

#include <sys/stat.h>

#include "Prj/engine/SystemServices.h"
#include "Prj/records/RecordFile.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemRoot.h"

namespace ostrand {

using platform::XmlDocument;
using platform::XmlElement;

namespace {

// lstat does not follow links, so a link whose target is missing still counts as present.
bool exists(const std::string& logical) {
  struct stat st {};
  return ::lstat(platform::realPath(logical).c_str(), &st) == 0;
}

}  // namespace

UnInstallLogXML& UnInstallLogXML::sharedUnInstallLogXML() {
  static UnInstallLogXML shared;
  return shared;
}

UnInstallLogXML::UnInstallLogXML(std::string folder, SystemServices* services)
    : folder_(std::move(folder)), services_(services) {
  load();
}

std::string UnInstallLogXML::listPath() const { return folder_ + "/" + _UNINSTALL_LOGLIST_NAME; }

void UnInstallLogXML::load() {
  const std::string path = listPath();
  if (exists(path)) {
    const std::string real = platform::realPath(path);
    if (auto strict = XmlDocument::parseFile(real)) {
      _unInstallDoc = std::move(*strict);
      return;
    }
    // What the tidying parser repairs may have dropped entries: the file is
    // kept aside before the first write either way.
    unreadable_ = true;
    if (auto repaired = XmlDocument::parseFile(real, XmlDocument::Mode::Lenient)) {
      _unInstallDoc = std::move(*repaired);
      platform::logText(platform::LogLevel::Warning, path + " was damaged and has been repaired");
      return;
    }
    platform::logText(platform::LogLevel::Warning, path + " cannot be read; starting from an empty list");
  }
  createUninstallLogList();
}

// Lookups and writes use _unInstallDoc without testing it, so load has to end with a document in
// place, even an empty one.
void UnInstallLogXML::createUninstallLogList() {
  auto doc = XmlDocument::parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><UninstallLogList/>");
  if (doc) _unInstallDoc = std::move(*doc);
}

XmlElement UnInstallLogXML::getLog(const std::string& name) const {
  for (const XmlElement& child : _unInstallDoc->root().children()) {
    // An entry without an AppName matches no name, not even an empty one.
    if (child.attribute("AppName") == name) return child;
  }
  return {};
}

std::optional<std::string> UnInstallLogXML::getUninstallLogPath(const std::string& name) const {
  XmlElement log = getLog(name);
  if (!log) return std::nullopt;
  // An entry without a FullPath gives an empty string, which keeps it distinct from no entry at
  // all.
  return log.attribute("FullPath").value_or(std::string());
}

// Does not look for an existing entry of that name; additionalUpdate removes the old one first.
// Success is judged by finding the entry again.
bool UnInstallLogXML::addLog(const std::string& name, const std::string& fullPath) {
  XmlElement made = _unInstallDoc->root().appendChild("UninstallLog");
  if (made) {
    made.setAttribute("AppName", name);
    made.setAttribute("FullPath", fullPath);
  }
  return static_cast<bool>(getLog(name));
}

// Takes out the first match only, and answers whether the name is now absent. With two entries of
// one name, the first call returns false and the second true; a name that was not listed gives
// true.
bool UnInstallLogXML::removeLog(const std::string& name) {
  if (XmlElement log = getLog(name)) log.remove();
  return !getLog(name);
}

bool UnInstallLogXML::additionalUpdate(const std::string& name, const std::string& fullPath) {
  if (!removeLog(name)) return false;
  if (!addLog(name, fullPath)) return false;
  return writeToLogList();
}

bool UnInstallLogXML::deleteUpdate(const std::string& name) {
  platform::discard(removeLog(name), "the list is written either way, and that write is the answer");
  return writeToLogList();
}

bool UnInstallLogXML::keepUnreadableAside() {
  if (!unreadable_) return true;
  if (!exists(listPath())) {
    unreadable_ = false;
    return true;
  }
  // On failure unreadable_ stays set, so this write is refused and the next one tries the copy
  // again.
  auto kept = keepBesideAsUnreadable(listPath());
  if (!kept) {
    platform::logText(platform::LogLevel::Error,
                      "cannot keep the unreadable " + listPath() + " aside: " + kept.error());
    return false;
  }
  keptAside_ = *kept;
  unreadable_ = false;
  platform::logText(platform::LogLevel::Warning,
                    "the unreadable " + listPath() + " was kept as " + keptAside_);
  return true;
}

bool UnInstallLogXML::writeToLogList() {
  // Must come before both branches below, since removing the file loses the damaged content just
  // as replacing it does.
  if (!keepUnreadableAside()) return false;
  const std::string path = listPath();
  SystemServices& sys = services_ ? *services_ : defaultSystemServices();
  if (_unInstallDoc->root().children().empty()) {
    // A list without entries is never stored.
    if (!exists(path)) return true;
    if (!sys.removeItem(path)) return false;
    return true;
  }
  const std::string text = _unInstallDoc->toString();
  // No authorization is passed, so this write has only the process's own rights and no privileged
  // fallback.
  platform::Status put = replaceRecordFile(path, platform::Bytes(text.begin(), text.end()));
  if (!put) {
    platform::logText(platform::LogLevel::Warning, put.error());
    return false;
  }
  // The replacement is a new file with its own group and mode, so both are set again after each
  // write; the result does not depend on them.
  sys.changeGroup(path);
  sys.changePermission(path);
  return true;
}

}  // namespace ostrand
