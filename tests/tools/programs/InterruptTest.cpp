// Interrupted with Ctrl-C (SIGINT) in the middle of writing, a tool leaves
// nothing half-written: neither at the final name nor under a temporary one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/Interrupt.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(Interrupted, DiscMakerLeavesNoCutArchive) {
  testsupport::TempDir dir;
  // One archive that takes a while to compress: 48 MiB nothing can shrink.
  const json description = {
      {"disc", "/Volumes/Big"},
      {"list", "/Volumes/Big/list.plist"},
      {"items",
       {{{"item", {{"ItemName", "Big"}, {"Path", "Items/Big.plist"}}},
         {"archive", {{"entries", {{"Big.app/Contents/blob", {{"randomBytes", 48u << 20}}}}}}}}}}};
  const std::string descriptionPath = dir.write("disc.json", description.dump());
  const fs::path items = fs::path(dir.path()) / "root/Volumes/Big/Items";
  auto writing = [&] {
    std::error_code ec;
    for (fs::directory_iterator it(items, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.find(".part") != std::string::npos && fs::file_size(it->path(), ec) > 0 && !ec) return true;
    }
    return false;
  };
  // The disc goes under the system root the program reads from its environment.
  ::setenv("OSTRAND_ROOT", (dir / "root").c_str(), 1);
  auto interrupted = testsupport::interruptWhen({DISCMAKER_PROGRAM, descriptionPath}, writing);
  ::unsetenv("OSTRAND_ROOT");
  ASSERT_TRUE(interrupted.sent) << "the disc was made first, status " << interrupted.status;
  EXPECT_EQ(interrupted.signal, SIGINT);
  EXPECT_FALSE(fs::exists(items / "Big.dat"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(items)) left.push_back(entry.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
