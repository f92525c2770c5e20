// record_writer KIND A B: replaces one record file under OSTRAND_ROOT over
// and over, alternately with the bytes of the real files A and B (B first),
// until it is killed. It writes one byte to standard output once it is about
// to begin. Kinds:
//   installer-log       /Library/Preferences/com.korvid.ic_installer.plist, own rights
//   installer-log-admin the same through the privileged runner
//   aulog               /Library/Preferences/com.korvid.ic_autoupdatelog.dat
//   app-uninstall-log   a per-application uninstall log
//   uninstall-list      the uninstall log list through UnInstallLogXML: A and B
//                       are the entry names of its two states ("x" and "x y")
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Prj/records/AULogXML.h"
#include "Prj/records/RecordFile.h"
#include "Prj/records/UnInstallLogXML.h"
#include "platform/auth/Authorization.h"
#include "platform/foundation/FileIO.h"

namespace {

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

void ready() {
  char byte = '+';
  (void)!::write(STDOUT_FILENO, &byte, 1);
}

int loopUninstallList(const std::string& a, const std::string& b) {
  std::vector<std::string> first = words(a);
  std::vector<std::string> second = words(b);
  ostrand::UnInstallLogXML list;
  ready();
  for (;;) {
    for (const std::string& name : second) {
      if (!list.additionalUpdate(name, "/Applications/" + name + "/" + name + ".UnInstallLog.plist"))
        return 1;
    }
    for (const std::string& name : second) {
      if (std::find(first.begin(), first.end(), name) == first.end() && !list.deleteUpdate(name)) return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: record_writer KIND A B\n");
    return 2;
  }
  const std::string kind = argv[1];
  auto a = platform::readFile(argv[2]);
  auto b = platform::readFile(argv[3]);
  if (!a || !b) {
    std::fprintf(stderr, "record_writer: cannot read the two contents\n");
    return 2;
  }
  if (kind == "uninstall-list")
    return loopUninstallList(std::string(a->begin(), a->end()), std::string(b->begin(), b->end()));
  std::string path;
  ostrand::RecordWrite how;
  if (kind == "installer-log" || kind == "installer-log-admin") {
    path = "/Library/Preferences/com.korvid.ic_installer.plist";
  } else if (kind == "aulog") {
    path = ostrand::_AULOGXML_PATH;
  } else if (kind == "app-uninstall-log") {
    path = "/Applications/Korvid Utilities/Viewer__for__Editor.UnInstallLog.plist";
  } else {
    std::fprintf(stderr, "record_writer: unknown kind %s\n", kind.c_str());
    return 2;
  }
  const bool admin = kind == "installer-log-admin";
  if (admin) {
    platform::AuthorizationItem item{platform::kAuthorizationRightExecute, 0, nullptr, 0};
    platform::AuthorizationRights rights{1, &item};
    if (platform::AuthorizationCreate(&rights, nullptr, 0x13, &how.authRef) !=
        platform::errAuthorizationSuccess)
      return 1;
  }
  ready();
  for (bool useB = true;; useB = !useB) {
    const platform::Bytes& bytes = useB ? *b : *a;
    platform::Status put = admin ? ostrand::replaceRecordFileWithPrivileges(path, bytes, how)
                                 : ostrand::replaceRecordFile(path, bytes, how);
    if (!put) {
      std::fprintf(stderr, "record_writer: %s\n", put.error().c_str());
      return 1;
    }
  }
}
