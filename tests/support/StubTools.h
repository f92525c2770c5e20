// The stub tools of the system-service tests: a tool table whose every tool
// is the recording stub (record_argv.cpp) under its own name, and the
// records of its runs.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/auth/ToolTable.h"
#include "platform/foundation/Plist.h"
#include "tests/support/Env.h"
#include "tests/support/TempDir.h"

namespace testsupport {

namespace fs = std::filesystem;

inline void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One record per stub run, in the order they ran: argv[0] first.
inline std::vector<std::vector<std::string>> readRecords(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".argv") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> records;
  for (const std::string& file : files) {
    std::string bytes = readText(file);
    std::vector<std::string> argv;
    size_t at = 0;
    while (at < bytes.size()) {
      size_t end = bytes.find('\0', at);
      argv.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    records.push_back(std::move(argv));
  }
  return records;
}

// The original tool path a stub run stands for, from its argv[0].
inline std::string stubName(const std::string& tool) {
  std::string name = tool.substr(1);
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// Every tool the installer names, each a link to the stub; records go to
// <dir>/records. Sets OSTRAND_TOOLS and RECORD_ARGV_DIR while it lives.
class StubTools {
 public:
  explicit StubTools(const std::string& dir, const std::string& stub)
      : records_(dir + "/records"), table_(dir + "/ToolTable.plist") {
    fs::create_directories(records_);
    fs::create_directories(dir + "/bin");
    platform::PlistValue table;
    for (const char* tool :
         {"/usr/bin/ditto", "/usr/bin/chflags", "/usr/sbin/chown", "/usr/bin/chgrp", "/bin/chmod", "/bin/rm",
          "/bin/mv", "/bin/mkdir", "/bin/cp", "/bin/ln", "/usr/bin/defaults", "/usr/bin/getconf"}) {
      std::string link = dir + "/bin/" + stubName(tool);
      fs::create_symlink(stub, link);
      table.set(tool, link);
    }
    if (auto written = platform::writePlistFile(table_, table); !written) {
      throw std::runtime_error("cannot write the tool table: " + written.error());
    }
    tools_.emplace("OSTRAND_TOOLS", table_);
    recordDir_.emplace("RECORD_ARGV_DIR", records_);
  }
  // Each run as {tool, args...}, the tool given by its original path.
  std::vector<std::vector<std::string>> runs() const {
    auto records = readRecords(records_);
    auto table = platform::readToolTable(table_);
    for (auto& r : records) {
      for (const auto& [tool, program] : *table) {
        if (program == r.front()) r.front() = tool;
      }
    }
    return records;
  }
  void clear() const {
    for (const auto& e : fs::directory_iterator(records_)) fs::remove(e.path());
  }
  const std::string& tablePath() const { return table_; }

 private:
  std::string records_;
  std::string table_;
  std::optional<ScopedEnv> tools_;
  std::optional<ScopedEnv> recordDir_;
};

}  // namespace testsupport
