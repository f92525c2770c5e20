// ostrand-run-privileged: the one program the installer starts through pkexec.
// It runs a tool of its own tool table (the file ToolTable.plist beside it)
// with the arguments it was given, and nothing else: no shell, no tool named
// by the caller's environment, no table the caller could have written.
//
//   ostrand-run-privileged --authorize          answers 0 (polkit asked already)
//   ostrand-run-privileged TOOL [ARG...]        runs the table's program for TOOL
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/auth/ToolTable.h"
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

  std::vector<char*> args;
  args.push_back(const_cast<char*>(it->second.c_str()));
  for (size_t i = 1; i < operands.size(); ++i) args.push_back(const_cast<char*>(operands[i].c_str()));
  args.push_back(nullptr);
  ::execv(it->second.c_str(), args.data());
  std::fprintf(stderr, "ostrand-run-privileged: cannot run %s: %s\n", it->second.c_str(),
               std::strerror(errno));
  return kCannotRun;
}
