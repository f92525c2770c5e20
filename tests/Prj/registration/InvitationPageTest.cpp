// The invitation page's Next button when "ZEP.plist" has gone by the time it
// is pressed, on the headless back end in this process.
#include <gtest/gtest.h>

#include "Prj/Controller/Controller.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TabView.h"
#include "tests/support/ControllerFixture.h"

namespace ostrand::testing {
namespace {

using Invitation = ControllerFixture;

TEST_F(Invitation, ZepPlistGoneBeforeNext) {
  const std::pair<bool, std::string> cases[] = {{true, "erm5"}, {false, "ZEP_str3"}};
  for (const auto& [yes, key] : cases) {
    controller_.reset();
    app_.reset();
    std::filesystem::remove(transcript_);
    Controller& c = start();
    c._session.params._xmlPath = "/Users/Shared/Gone/InstallList.plist";
    c.mTab->selectTabViewItemWithIdentifier("2");
    (yes ? c.registZEPRadioButtonYes : c.registZEPRadioButtonNo)->performClick();
    c.invitationPanelNextButtonAction();
    auto dialogs = transcript("dialog");
    ASSERT_FALSE(dialogs.empty()) << key;
    EXPECT_EQ(dialogs.back()["text"], text(key.c_str())) << key;
    EXPECT_EQ(c.mTab->selectedIdentifier(), "3") << key;
    EXPECT_EQ(transcript("open").size(), yes ? 1u : 0u) << key;
  }
}

}  // namespace
}  // namespace ostrand::testing
