// Texts the windows did not know when they were laid out (the online
// service's message and choices from "ZEP.plist") wrap at word boundaries and
// make their control, and if need be their window, taller, so that nothing
// is cut. Pictures of both are saved as artifacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <string>

#include "Prj/Controller/Controller.h"
#include "Prj/registration/ZEPMessageWinCtrl.h"
#include "Prj/ui/MainWindowNib.h"
#include "Prj/ui/WindowFrames.h"
#include "platform/ui/Application.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtPeers.h"
#include "tests/support/qt/InstallerScreens.h"

namespace ostrand {
namespace {

namespace ui = platform::ui;

// The application is a member, so it exists before SetUp() runs and is destroyed only after
// TearDown(), and each test gets its own.
class TextFit : public testsupport::OffscreenWindowsTest {
 protected:
  TextFit() : OffscreenWindowsTest("ostrand-text-fit-") {}
  ui::Application app_{std::make_unique<ui::QtBackend>()};
};

// Null for a view without a peer, so the tests ask after bringing the window up and check the
// pointers before using them.
QWidget* widget(ui::View& view) { return view.peer() ? ui::widgetOf(*view.peer()) : nullptr; }

// Words joined by single spaces, none at either end: words(3) gives "registration0 registration1
// registration2". Spaces are the only places to wrap.
std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string("registration") + std::to_string(i);
  return text;
}

TEST_F(TextFit, ALongMessageMakesItsWindowTaller) {
  ZEPMessageWinCtrl message;
  // Sixty words make 889 characters, far more than one line holds.
  message.setZepMessage(words(60));
  message.window().orderFront();
  auto* label = qobject_cast<QLabel*>(widget(*message.strField));
  auto* ok = widget(*message.okButton);
  ASSERT_TRUE(label && ok);
  // heightForWidth() tells how tall the wrapped text is at the label's present width; a label
  // lower than that would hide its last lines.
  EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the message is cut";
  EXPECT_GE(ok->y(), label->y() + label->height()) << "the button covers the message";
  QWidget* window = testing::widgetOf(message.window());
  // The button's own position is relative to its parent, so its bottom edge is mapped into the
  // window before being compared with the window's height.
  EXPECT_LE(ok->mapTo(window, QPoint(0, ok->height())).y(), window->height()) << "the button is outside";
  EXPECT_TRUE(testing::savePicture(window, "zep-message-long.png"));
  message.window().orderOut();
}

TEST_F(TextFit, LongChoicesWrapAtWordsAndPushTheWindowDown) {
  Controller c({"Ostrand"});
  testing::givePagesTheirTexts(c);
  c.registZEPRadioButtonYes->setTitle(words(14), "");
  c.registZEPRadioButtonNo->setTitle(words(22), "");
  // Has to follow both titles, since it fits the choices to the texts they hold at that moment.
  fitInvitationChoices(c.nib());
  c.mTab->selectTabViewItemWithIdentifier("2");
  c.mWindow->orderFront();
  auto* yes = qobject_cast<QRadioButton*>(widget(*c.registZEPRadioButtonYes));
  auto* no = qobject_cast<QRadioButton*>(widget(*c.registZEPRadioButtonNo));
  auto* next = widget(*c.tab2dButton);
  ASSERT_TRUE(yes && no && next);
  for (QRadioButton* choice : {yes, no}) {
    // A radio button does not wrap its title by itself, so the line breaks have to stand in the
    // text as newlines.
    const QStringList lines = choice->text().split('\n');
    EXPECT_GT(lines.size(), 1) << "no line break in " << choice->text().toStdString();
    const QFontMetrics metrics(choice->font());
    for (const QString& line : lines) {
      // A break takes the place of the space between two words, so no line may keep one at its
      // edge.
      EXPECT_FALSE(line.startsWith(' ') || line.endsWith(' '));
      // The round indicator takes part of the control's width, so it counts along with the text of
      // each line.
      EXPECT_LE(metrics.horizontalAdvance(line) +
                    choice->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, choice),
                choice->width())
          << line.toStdString();
    }
    EXPECT_GE(choice->height(), metrics.lineSpacing() * lines.size()) << "the title is cut";
  }
  // From the top the order is Yes, No, Next; each must start at or below the bottom of the one
  // before, however tall the titles grew.
  EXPECT_GE(no->y(), yes->y() + yes->height()) << "the choices overlap";
  EXPECT_GE(next->y(), no->y() + no->height()) << "Next covers a choice";
  EXPECT_TRUE(testing::savePicture(testing::widgetOf(*c.mWindow), "invitation-long-choices.png"));
  c.mWindow->orderOut();
}

}  // namespace
}  // namespace ostrand
