/*
 * Makes uniquely named folders for tests and, through TempDir, removes them when the object ends.
 * A folder that cannot be made gives an empty path, which the destructor takes as nothing to
 * remove.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

std::string makeUnder(const fs::path& base, const std::string& prefix) {
  std::error_code ec;
  fs::create_directories(base, ec);
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp writes the real name over the six X, so pattern itself is the result.
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace

std::string makeTempDir(const std::string& prefix) {
  const char* scratch = std::getenv("TEST_TMPDIR");
  // An empty TEST_TMPDIR counts as unset.
  return makeUnder(scratch && *scratch ? fs::path(scratch) : fs::temp_directory_path(), prefix);
}

std::string makeShortTempDir(const std::string& prefix) {
  // Unix socket paths have a small length limit, so TEST_TMPDIR is passed over.
  return makeUnder(fs::temp_directory_path(), prefix);
}

TempDir::TempDir(const std::string& prefix, Length length)
    : path_(length == Length::Short ? makeShortTempDir(prefix) : makeTempDir(prefix)) {}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // A test may have locked something; nothing else should stop the clean-up.
  fs::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& relative, const std::string& text) const {
  fs::path file = fs::path(path_) / relative;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

}  // namespace testsupport
