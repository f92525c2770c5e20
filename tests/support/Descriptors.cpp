/*
 * Counts inotify descriptors by their link targets in /proc/self/fd, and swaps the open file limit
 * for the life of an object. The constructor saves the old limit for the destructor and keeps the
 * new one for floodSize().
 */
#include "tests/support/Descriptors.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace testsupport {

namespace fs = std::filesystem;

int inotifyDescriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec).string().find("inotify") != std::string::npos) ++count;
  }
  return count;
}

RaisedFileLimit::RaisedFileLimit() {
  if (getrlimit(RLIMIT_NOFILE, &old_) != 0) return;
  raised_ = old_;
  raised_.rlim_cur = std::min<rlim_t>(old_.rlim_max, 4096);
  ok_ = setrlimit(RLIMIT_NOFILE, &raised_) == 0;
}

RaisedFileLimit::~RaisedFileLimit() {
  if (ok_) setrlimit(RLIMIT_NOFILE, &old_);
}

size_t RaisedFileLimit::floodSize() const {
  // A limit of 4096 gives 1000, 512 gives 412, and 200 or less gives 100.
  return std::min<size_t>(1000, raised_.rlim_cur > 200 ? raised_.rlim_cur - 100 : 100);
}

}  // namespace testsupport
