// ostrand-run-privileged: the one program the installer starts through pkexec.
// It runs a tool of its own tool table (the file ToolTable.plist beside it)
// with the arguments it was given, and nothing else: no shell, no tool named
// by the caller's environment, no table the caller could have written.
//
//   ostrand-run-privileged --authorize          answers 0 (polkit asked already)
//   ostrand-run-privileged TOOL [ARG...]        runs the table's program for TOOL
//
// The tools that change files get their paths after "--"; each is checked
// again here, whatever the caller checked: absolute, with no "." or "..",
// inside the system root (OSTRAND_ROOT when set, else "/") and reached
// without a link. Only rm, chflags -h, chown -h, chgrp -h and the source of
// mv may name a link itself, since they act on the link and not on what it
// points to.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/auth/ToolTable.h"
#include "platform/foundation/Beneath.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/SystemRoot.h"

namespace {

constexpr int kUsage = 64;
constexpr int kRefused = 77;
constexpr int kCannotRun = 126;

std::string ownFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return platform::deletingLastPathComponent(std::string(buffer.data(), static_cast<size_t>(n)));
}

// Running as root, the table decides what root runs: it must be root's alone.
bool ownedByRootOnly(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

enum class Links { OnlyLast, SourceOfTwo, Never };

// The tools whose operands are paths, and how each treats a link it is
// given. Any other tool of the table changes no file named by the caller.
std::optional<Links> pathTool(std::string_view tool) {
  if (tool == "/bin/rm" || tool == "/usr/bin/chflags" || tool == "/usr/sbin/chown" ||
      tool == "/usr/bin/chgrp")
    return Links::OnlyLast;
  if (tool == "/bin/mv") return Links::SourceOfTwo;
  if (tool == "/bin/chmod" || tool == "/bin/mkdir" || tool == "/bin/cp" || tool == "/usr/bin/ditto")
    return Links::Never;
  return std::nullopt;
}

std::string checkedRoot() {
  const char* root = std::getenv("OSTRAND_ROOT");
  if (!root || root[0] != '/') return "/";
  std::string out = platform::standardizePath(root);
  return out;
}

// An empty text when every path operand may be acted on, else the reason.
// The operands are the tool and its arguments.
std::string refusal(const std::vector<std::string>& operands) {
  auto links = pathTool(operands[0]);
  if (!links) return {};
  const size_t count = operands.size();
  size_t first = 0;
  for (size_t i = 1; i < count; ++i) {
    if (operands[i] == "--") {
      first = i + 1;
      break;
    }
  }
  if (first == 0 || first >= count) return "no path operands after \"--\"";
  const std::string root = checkedRoot();
  for (size_t i = first; i < count; ++i) {
    bool mayBeLink =
        *links == Links::OnlyLast || (*links == Links::SourceOfTwo && count - first == 2 && i == first);
    auto checked = platform::checkBeneath(root, operands[i], mayBeLink, false);
    // A folder missing on the way, or a file where a folder should be,
    // holds no link: the tool finds nothing there.
    if (!checked && checked.errorCode() != ENOENT && checked.errorCode() != ENOTDIR) return checked.error();
  }
  return {};
}

constexpr const char* kUsageText =
    "usage: ostrand-run-privileged --authorize\n"
    "       ostrand-run-privileged TOOL [ARG...]\n"
    "\n"
    "Started through pkexec, runs the program that the tool table beside it (ToolTable.plist,\n"
    "owned and writable by root only) gives for TOOL, with the arguments ARG as they are,\n"
    "without a shell. --authorize only answers 0: polkit asked for the right already.\n"
    "Exit status: the tool's; 64 no arguments, 77 refused (a table not root's alone, or\n"
    "TOOL not in it), 126 the tool cannot run, 2 for an unknown option.\n";

}  // namespace

int main(int argc, char** argv) {
  // TOOL ends the options: its arguments are passed on untouched.
  auto command = platform::parseCommandLine({"ostrand-run-privileged",
                                             kUsageText,
                                             {{"--authorize", platform::OptionValue::None}},
                                             platform::OperandPlacement::EndsOptions},
                                            argc, argv);
  if (command.exitStatus) return *command.exitStatus;
  if (command.line.has("--authorize")) return 0;
  const std::vector<std::string>& operands = command.line.operands();
  if (operands.empty()) {
    std::fprintf(stderr, "usage: ostrand-run-privileged --authorize | TOOL [ARG...]\n");
    return kUsage;
  }

  std::string folder = ownFolder();
  std::string tablePath = folder + "/ToolTable.plist";
  if (::geteuid() == 0 && (!ownedByRootOnly(folder) || !ownedByRootOnly(tablePath))) {
    std::fprintf(stderr, "ostrand-run-privileged: %s must belong to root and be writable by root only\n",
                 tablePath.c_str());
    return kRefused;
  }
  auto table = platform::readToolTable(tablePath);
  if (!table) {
    std::fprintf(stderr, "ostrand-run-privileged: %s\n", table.error().c_str());
    return kRefused;
  }
  auto it = table->find(std::string_view(operands[0]));
  if (it == table->end()) {
    std::fprintf(stderr, "ostrand-run-privileged: %s is not in the tool table\n", operands[0].c_str());
    return kRefused;
  }

  if (std::string why = refusal(operands); !why.empty()) {
    std::fprintf(stderr, "ostrand-run-privileged: %s refused: %s\n", operands[0].c_str(), why.c_str());
    return kRefused;
  }

  std::vector<char*> args;
  args.push_back(const_cast<char*>(it->second.c_str()));
  for (size_t i = 1; i < operands.size(); ++i) args.push_back(const_cast<char*>(operands[i].c_str()));
  args.push_back(nullptr);
  ::execv(it->second.c_str(), args.data());
  std::fprintf(stderr, "ostrand-run-privileged: cannot run %s: %s\n", it->second.c_str(),
               std::strerror(errno));
  return kCannotRun;
}
