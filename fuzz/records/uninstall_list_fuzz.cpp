// An uninstall log list of any content, loaded from a file as the installer
// does, looked up and edited in memory and serialised; the result must parse.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Prj/records/UnInstallLogXML.h"
#include "fuzz/ScratchFolder.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    // A damaged list is reported in the log: a line per input otherwise.
    platform::setLogSink([](platform::LogLevel, const std::string&) {});
    std::string made = fuzzsupport::scratchFolder().string();
    ::setenv("OSTRAND_ROOT", made.c_str(), 1);
    std::filesystem::create_directories(made + "/list");
    return made;
  }();
  std::ofstream(root + "/list/" + ostrand::_UNINSTALL_LOGLIST_NAME, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  ostrand::UnInstallLogXML list("/list");
  std::string name = "App";
  if (auto entries = list.document().root().children(); !entries.empty())
    name = entries.front().attribute("AppName").value_or(name);
  platform::discard(list.getUninstallLogPath(name), "only a crash counts");
  platform::discard(list.removeLog(name), "only a crash counts");
  if (!list.addLog(name, "/a/" + name + ".UnInstallLog.plist")) std::abort();
  if (!platform::XmlDocument::parse(list.document().toString()).ok()) std::abort();
  return 0;
}
