// The tick on a real destination: the folders are watched from the start of
// the item, and the figures follow what is written into them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Prj/progress/Progress.h"
#include "tests/support/Descriptors.h"
#include "tests/support/StubTools.h"

namespace ostrand {
namespace {

namespace fs = std::filesystem;
using testsupport::writeText;

struct Copying : ProgressRunState {
  bool canSetProgress() const override { return true; }
  double allValue() const override { return 100 * 1024; }
  double sum() const override { return 200 * 1024; }
};

using testsupport::inotifyDescriptors;

TEST(ProgressWatch, TheTickFollowsWhatIsWrittenIntoTheDestinations) {
  testsupport::TempDir root;
  testsupport::ScopedEnv rootSetting("OSTRAND_ROOT", root.path());
  writeText(root / "Applications/Old.app/binary", std::string(2048, 'o'));
  const int before = inotifyDescriptors();

  Progress progress;
  progress.setRunState(std::make_shared<Copying>());
  progress.setDestinationPathArray({"/Applications", "/Library/Missing"});
  progress.initializeProgressValue();
  progress.setFirstDateNow();
  EXPECT_EQ(progress.snapshot().itemDestinationFirstSize, 2);
  EXPECT_EQ(inotifyDescriptors(), before + 1);

  writeText(root / "Applications/New.app/Contents/binary", std::string(30 * 1024, 'n'));
  writeText(root / "Library/Missing/file", std::string(20 * 1024, 'm'));
  fs::remove(root / "Applications/Old.app/binary");
  // The watcher catches up on its own thread: a bounded wait for the figure.
  for (int attempt = 0; attempt < 2000 && progress.snapshot().itemDestinationSize != 50; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    progress.displayIndividualProgress();
  }
  EXPECT_EQ(progress.snapshot().itemDestinationSize, 50);
  EXPECT_EQ(progress.snapshot().itemProgress, 48);

  progress.releaseDestinationWatch();
  EXPECT_EQ(inotifyDescriptors(), before);
}

}  // namespace
}  // namespace ostrand
