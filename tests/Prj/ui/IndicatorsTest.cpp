/*
 * Follows the progress display from its empty start to its forced end. Indicators are initialized,
 * moved and then corrected to 100, and the texts beside them and the progress transcript must
 * agree. The last test lets the timers do the work, with the main run loop turning while the
 * session flags supply the sizes.
 */
#include <gtest/gtest.h>

#include "Prj/progress/Progress.h"
#include "platform/foundation/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"
#include "tests/support/ControllerFixture.h"

namespace ostrand {
namespace {

using testing::ControllerFixture;

TEST_F(ControllerFixture, IndicatorsStartEmptyAndEndFull) {
  Controller& c = start();
  c.initializeAllIndicator();
  c.initializeItemIndicator("Vistaro");
  EXPECT_EQ(c.copyIndicator->doubleValue(), 0);
  EXPECT_EQ(c.copyStr->stringValue(), "0");
  EXPECT_EQ(c.progressStr->stringValue(), "0");
  EXPECT_EQ(c.itemField->stringValue(), platform::format(text("str1"), "Vistaro"));
  EXPECT_EQ(c.itemField->fontFamily(), text("FontName"));
  // The font size is kept as text in the string table, so it is converted before comparing.
  EXPECT_EQ(c.itemField->fontSize(), std::stod(text("FontSize")));

  // 99 stands for a run whose sum stopped just short; the correction must lift both value and text
  // to 100.
  c.copyIndicator->setDoubleValue(99);
  c.correctItemIndicator();
  c.correctAllIndicator();
  EXPECT_EQ(c.copyIndicator->doubleValue(), 100);
  EXPECT_EQ(c.copyStr->stringValue(), "100");
  EXPECT_EQ(c.progressIndicator->doubleValue(), 100);
  EXPECT_EQ(c.progressStr->stringValue(), "100");
}

TEST_F(ControllerFixture, AFullRunIsNotShownAsStillCalculating) {
  Controller& c = start();
  c.initializeAllIndicator();
  c.timeField->setStringValue(text("str111"));  // no estimate yet
  c.correctAllIndicator();
  EXPECT_EQ(c.timeField->stringValue(), text("str112"));
  // The transcript is checked as well as the field, since its last line must carry the corrected
  // time text together with the value 100.
  auto lines = transcript("progress");
  ASSERT_FALSE(lines.empty());
  const auto& last = lines.back();
  EXPECT_EQ(last["indicator"], "run");
  EXPECT_EQ(last["value"], 100);
  EXPECT_EQ(last["time"], text("str112"));
}

TEST_F(ControllerFixture, TheCalculatingSheetEndsWhenTheSizesAreKnown) {
  Controller& c = start();
  // The sheet's end is routed back to the controller, as hiding it relies on the sheet having been
  // begun here.
  app_->beginSheet(*c.calculatingPanel, *c.mWindow, [&c](int code) { c.didEndSheet(code); });
  c.calculatingIndicator->startAnimation();
  ASSERT_TRUE(c.calculatingPanel->isVisible());
  c.hideCalculatingSheet();
  EXPECT_FALSE(c.calculatingPanel->isVisible());
  EXPECT_FALSE(c.calculatingIndicator->isAnimating());
  c.hideCalculatingSheet();  // once more, with no sheet: nothing happens
}

TEST_F(ControllerFixture, TheTimersDriveTheProgressTickOnTheMainLoop) {
  Controller& c = start();
  c._session.flags().setRunBytes(100 * 1024);
  c._session.flags().setItemBytes(0);  // an item of unknown size: full at the first tick
  Progress& progress = Progress::sharedProgress();
  c.startRunTimers();
  progress.setDestinationPathArray({});
  progress.initializeProgressValue();
  progress.setFirstDateNow();
  // The flag is raised only after sizes, paths and start date are in place, so a tick finds
  // complete values.
  c._session.flags().setCanSetProgress(true);
  // The loop ends at 100 or after 3 s, so a timer that does not fire fails the test instead of
  // hanging it.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return c.copyIndicator->doubleValue() == 100; },
                                                 std::chrono::milliseconds(3000)));
  c._session.flags().setCanSetProgress(false);
  c.invalidateRunTimers();
}

}  // namespace
}  // namespace ostrand
