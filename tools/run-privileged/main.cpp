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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ostrand-run-privileged --authorize | TOOL [ARG...]\n");
    return kUsage;
  }
  if (std::strcmp(argv[1], "--authorize") == 0) return 0;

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
  auto it = table->find(std::string_view(argv[1]));
  if (it == table->end()) {
    std::fprintf(stderr, "ostrand-run-privileged: %s is not in the tool table\n", argv[1]);
    return kRefused;
  }

  std::vector<char*> args;
  args.push_back(const_cast<char*>(it->second.c_str()));
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(it->second.c_str(), args.data());
  std::fprintf(stderr, "ostrand-run-privileged: cannot run %s: %s\n", it->second.c_str(),
               std::strerror(errno));
  return kCannotRun;
}
