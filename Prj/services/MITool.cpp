// MITool: Launch Services, the Dock, Image Capture, colour preferences and
// siblings. The file and folder operations are in MIToolFiles.cpp.
#include "Prj/services/MITool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Prj/services/PrivilegedRunner.h"
#include "Prj/services/SystemVersion.h"
#include "platform/auth/Spawn.h"
#include "platform/foundation/Beneath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/prefs/Preferences.h"
#include "platform/workspace/LaunchServices.h"

namespace {

// Counted from the last change of the Dock's file, not from the call.
constexpr std::chrono::seconds kDockSettleTime{10};
constexpr int kQuitAttempts = 10;
constexpr std::chrono::milliseconds kQuitRetryPause{100};
// In removeDockIconCache, versions below this use a cache file named after the user id; from this
// one on the cache lies in the folder getconf reports.
constexpr uint32_t kFirstSystemWithUserCache = 0x1050;

// -1 marks a character that is no hexadecimal digit; percentDecoded relies on it to leave such
// text alone.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters after the "%", so the bound also keeps the reads inside
    // the text. "%20" gives 2 * 16 + 0 = 32, a space; an incomplete "%4" at the end or a malformed
    // "%zz" is copied as it stands.
    int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (text[i] == '%' && high >= 0 && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      // Steps over the two digits; the loop itself steps over the "%".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The path of a "file://" URL as the original's URL class gives it: the host
// ("localhost" or none) dropped, escapes decoded, no trailing separator.
std::optional<std::string> fileURLPath(const std::string& url) {
  const std::string scheme = "file://";
  if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string host = rest.substr(0, slash);
  // Another host names a file on another machine, which has no local path.
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path = percentDecoded(rest.substr(slash));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void sleepScaled(std::chrono::duration<double> pause) {
  // The setting multiplies the pause: 0.5 halves it, 0 or less skips it.
  double scale = platform::settings().number("OSTRAND_PAUSE_SCALE", 1.0);
  if (scale > 0) std::this_thread::sleep_for(pause * scale);
}

}  // namespace

MITool& MITool::sharedMITool() {
  static MITool instance;
  return instance;
}

void MITool::setQuitEventSender(std::shared_ptr<QuitEventSender> sender) {
  std::lock_guard lock(senderMutex_);
  sender_ = std::move(sender);
}

// Returns its own reference, so a sender in use outlives a replacement by setQuitEventSender. The
// default is made here on demand, which is how a null sender restores it.
std::shared_ptr<QuitEventSender> MITool::sender() {
  std::lock_guard lock(senderMutex_);
  if (!sender_) sender_ = std::make_shared<ProcessQuitSender>();
  return sender_;
}

void MITool::LSRegister(const std::string& path) {
  // A path that is no bundle is skipped, as the original skips one that
  // does not resolve.
  if (!platform::registerApplication(path, true)) {
    platform::logFormat(platform::LogLevel::Notice, "%s not registered with Launch Services: not a bundle",
                        path);
  }
}

bool MITool::boolWithDockItem(const std::string& path) {
  auto dock = platform::readPlistFile(platform::realPath(platform::preferenceFilePath(kDockDomain)));
  // A missing or unreadable file counts as "not in the Dock".
  if (!dock || !dock->isDict()) return false;
  const platform::PlistValue* apps = dock->get(kDockAppsKey);
  if (!apps || !apps->array()) return false;
  for (const platform::PlistValue& entry : *apps->array()) {
    const platform::PlistValue* tile = entry.get("tile-data");
    const platform::PlistValue* file = tile ? tile->get("file-data") : nullptr;
    std::string url = file ? file->stringFor("_CFURLString") : std::string();
    if (url.empty()) continue;
    // An entry may hold the bare path, the form dockEntryText writes, or a file URL, which the
    // next test decodes. path must have no trailing separator to match a decoded URL.
    if (url == path) return true;
    if (auto urlPath = fileURLPath(url); urlPath && *urlPath == path) return true;
  }
  return false;
}

std::string MITool::dockEntryText(const std::string& path) {
  std::string escaped;
  // Each character of the path is looked at once, so the "&" of an inserted reference is not
  // escaped again: "/A&B" becomes "/A&#38;B".
  for (char c : path) {
    switch (c) {
      case '&':
        escaped += "&#38;";
        break;
      case '<':
        escaped += "&#60;";
        break;
      case '>':
        escaped += "&#62;";
        break;
      default:
        escaped += c;
    }
  }
  return "<dict><key>tile-data</key><dict><key>file-data</key><dict><key>_CFURLString</key><string>" +
         escaped + "</string><key>_CFURLStringType</key><integer>0</integer></dict></dict></dict>";
}

void MITool::registerItemInDock(const std::string& path) {
  // The Dock rewrites its file for a while after a change; a write of ours in
  // that time would be lost.
  struct stat st {};
  std::string file = platform::realPath(platform::preferenceFilePath(kDockDomain));
  // Without a file there is no recent change to wait for, and the entry is added at once.
  if (::stat(file.c_str(), &st) == 0) {
    auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
    auto settled = changed + kDockSettleTime;
    auto now = std::chrono::system_clock::now();
    // Waits only for what is left of the settling time: a file changed 4 seconds ago costs about 6
    // more, one changed 10 or more seconds ago none. This blocks the calling thread.
    if (settled > now) sleepScaled(settled - now);
  }
  // The option appends without looking for an existing entry, so a second call with the same path
  // adds it twice; boolWithDockItem can tell beforehand.
  logToolRun(platform::runTool("/usr/bin/defaults",
                               {"write", kDockDomain, kDockAppsKey, "-array-add", dockEntryText(path)}),
             "adding " + path + " to the Dock");
}

void MITool::removeDockIconCache() {
  auto version = gestaltSystemVersion();
  // The place of the cache depends on the version, so without one nothing is removed.
  if (!version) return;
  std::string cache;
  if (*version < kFirstSystemWithUserCache) {
    cache = "/Library/Caches/com.apple.dock.iconcache." + std::to_string(::getuid());
  } else {
    auto run = platform::runTool("/usr/bin/getconf", {"DARWIN_USER_CACHE_DIR"});
    if (!run || run->output.empty()) return;
    // The output ends with a separator and a line break; dropping the last
    // component drops the line break.
    cache = platform::deletingLastPathComponent(run->output) + "/com.apple.dock.iconcache";
  }
  ::unlink(platform::realPath(cache).c_str());
}

void MITool::dockReLaunch() {
  // The Dock starts again by itself once it has quit; without a Dock there
  // is nobody to tell.
  if (platform::OSStatus status = sender()->sendQuit(QuitEventSender::Address::Signature, "dock");
      status != 0) {
    platform::logFormat(platform::LogLevel::Notice, "the Dock was not asked to quit: status %d",
                        static_cast<int>(status));
  }
}

// Works in two steps: the path is first put in the list of actions, and becomes the chosen action
// only once the list is known to hold it.
void MITool::registerItemInImageCapture(const std::string& path) {
  using platform::PreferenceHost;
  auto stored =
      platform::preferencesCopyValue(kHotPlugActionArrayKey, kImageCaptureDomain, PreferenceHost::Current);
  platform::PlistValue::Array list;
  // An absent value, or one that is not an array, starts an empty list; other entries are kept and
  // written back with the new one.
  if (stored && stored->array()) list = *stored->array();
  auto contains = [&path](const platform::PlistValue::Array& values) {
    for (const auto& v : values) {
      if (v.string() && *v.string() == path) return true;
    }
    return false;
  };
  // Stands for the stored list when the path is there already; then nothing is appended or reread,
  // but the chosen action is still set below.
  platform::PlistValue::Array last = list;
  if (!contains(list)) {
    list.emplace_back(path);
    platform::preferencesSetValue(kHotPlugActionArrayKey, platform::PlistValue(list), kImageCaptureDomain,
                                  PreferenceHost::Current);
    if (!platform::preferencesSynchronize(kImageCaptureDomain, PreferenceHost::Current)) {
      platform::logFormat(platform::LogLevel::Warning, "%s not written", kImageCaptureDomain);
    }
    // Rereads the list instead of trusting the write, so that a path that did not get stored is
    // not made the chosen action. An unreadable list counts as empty.
    auto reread =
        platform::preferencesCopyValue(kHotPlugActionArrayKey, kImageCaptureDomain, PreferenceHost::Current);
    last = reread && reread->array() ? *reread->array() : platform::PlistValue::Array{};
  }
  if (contains(last)) {
    platform::preferencesSetValue(kHotPlugActionPathKey, platform::PlistValue(path), kImageCaptureDomain,
                                  PreferenceHost::Current);
    if (!platform::preferencesSynchronize(kImageCaptureDomain, PreferenceHost::Current)) {
      platform::logFormat(platform::LogLevel::Warning, "%s not written", kImageCaptureDomain);
    }
  }
}

std::string MITool::colorPreferencesXml() {
  platform::PlistValue dict;
  dict.set("AdobeRGBICCProfilePath", "file://localhost/Library/Preferences/Vistaro/AdobeRGB1998.icc");
  dict.set("ColorMatching", false);
  dict.set("VSCMPrefVersion", int64_t{16777217});
  dict.set("sRGBICCProfilePath",
           "file://localhost/Library/Preferences/Vistaro/sRGB%20Color%20Space%20Profile.icm");
  auto xml = platform::toXmlPlist(dict);
  // A dictionary that cannot be serialised gives an empty text.
  return xml ? *xml : std::string();
}

void MITool::writeToColorPreferences(const std::string& fileName, platform::AuthorizationRef authorization) {
  // The name is appended to two folders, so it must be a single component; a separator or ".."
  // would lead out of them. Other names return without writing anything.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
    return;
  std::string xml = colorPreferencesXml();
  // A private folder inside the temporary folder: nobody can have a file or
  // link waiting under the name we write.
  std::string tmpReal = platform::realPath("/tmp");
  // Usually there already; mkdtemp below reports any real trouble.
  if (::mkdir(tmpReal.c_str(), 01777) != 0 && errno != EEXIST) {
    platform::logFormat(platform::LogLevel::Notice, "cannot make %s: %s", tmpReal, std::strerror(errno));
  }
  std::string pattern = tmpReal + "/ostrand-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the folder's real path from here on; the
  // clean-up at the end needs it.
  if (!::mkdtemp(pattern.data())) return;
  // Both spellings are needed: the file calls here take real paths, while cpCommand is given
  // logical ones.
  std::string folderLogical = platform::logicalPath(pattern);
  std::string tempLogical = folderLogical + "/" + fileName;
  std::string tempReal = platform::realPath(tempLogical);
  std::string target = std::string(kColorPreferencesFolder) + "/" + fileName;
  // The copy would write through a link at the target (one left dangling
  // passes for no file): none may be on the way or at the end.
  if (auto checked = platform::checkBeneath(platform::systemRoot(), platform::realPath(target), false, false);
      !checked && checked.errorCode() != ENOENT) {
    // A target that does not exist yet (ENOENT) passes the check; any other failure ends here with
    // nothing copied, and the temporary folder is still removed below.
    platform::logFormat(platform::LogLevel::Error, "%s not written: %s", target, checked.error());
  } else if (platform::writeFileAtomically(tempReal, xml, 0644)) {
    std::error_code failed;
    // Without options copy_file refuses an existing target, so replacing an older file goes
    // through cpCommand, just as a folder the user may not write to does.
    std::filesystem::copy_file(tempReal, platform::realPath(target), failed);
    if (failed && cpCommand(tempLogical, target, authorization) != 0) {
      platform::logFormat(platform::LogLevel::Warning, "%s not written, not even with privileges", target);
    }
  }
  ::unlink(tempReal.c_str());
  ::rmdir(pattern.c_str());
}

// Pauses before each attempt except the first, so ten failures add 9 * 100 = 900 milliseconds of
// waiting to the time the sends take. These pauses ignore OSTRAND_PAUSE_SCALE.
platform::OSStatus MITool::quitHoldfast() {
  // Fetched once, so all attempts use the same sender even if another is installed meanwhile.
  auto quitSender = sender();
  platform::OSStatus status = kProcessNotFound;
  for (int attempt = 0; attempt < kQuitAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kQuitRetryPause);
    status = quitSender->sendQuit(QuitEventSender::Address::BundleIdentifier, kHoldfastBundleIdentifier);
    if (status == 0) return 0;
  }
  return status;
}
