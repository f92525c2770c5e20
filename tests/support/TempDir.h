// Temporary folders for tests. Each lies under TEST_TMPDIR, the test
// program's own scratch folder in its build tree (ostrand_test sets it), so
// two build trees testing at once never meet; without it, under the system's
// temporary folder. Folders that will hold Unix sockets use the short
// variant: a socket's path must stay below 108 bytes, which a deep build
// tree would exceed.
#pragma once

#include <string>

namespace testsupport {

// A fresh folder named prefix + six random characters; "" when it cannot be
// made (the caller's ASSERT then names the prefix).
std::string makeTempDir(const std::string& prefix);
// The same under the system's temporary folder, for socket folders.
std::string makeShortTempDir(const std::string& prefix);

// A fresh folder per test, removed with everything in it when it goes.
class TempDir {
 public:
  enum class Length { Normal, Short };
  explicit TempDir(const std::string& prefix = "ostrand-test-", Length length = Length::Normal);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes text to a file below the folder, creating parent folders.
  std::string write(const std::string& relative, const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace testsupport
