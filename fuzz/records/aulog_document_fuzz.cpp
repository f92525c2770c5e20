// A deciphered auto-update log of any content: loading it, every editing
// operation of one run, and the saved text, which must load again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Prj/records/AULogXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrand::AULogXML log("/nonexistent/fuzz.dat");
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (log.loadDocumentText(text) != 1) return 0;
  // A name taken from the input, so that existing entries are edited too.
  std::string name = "App";
  if (auto first = log.document()->root().children(); !first.empty())
    name = first.front().childText("AppName");
  log.setInstallFolder(name, "/Applications/Korvid Utilities");
  log.setFullPathTagWithParentInsFolderAttribute(name, "/Applications/Parent.app");
  log.setVersion(name, "1.0", "Application");
  log.setVersion(name, "3.0", "Uninstall");
  log.setVersion(name, "2.0", std::nullopt);
  log.setDisplayNameWithDict(platform::PlistValue(platform::PlistValue::Dict{{"default", name}}), name);
  log.setItemTag(name, "/a");
  log.setItemTag(name, "/a");
  log.setRegion(name, "Europe");
  log.setZePOnly(name, "Y");
  log.setLang(name, "All");
  const std::string saved = log.document()->toString();
  ostrand::AULogXML again("/nonexistent/fuzz.dat");
  if (again.loadDocumentText(saved) != 1) std::abort();
  log.deleteAppLocal(name);
  return 0;
}
