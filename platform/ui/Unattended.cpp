/*
 * Queues button presses on the main run loop when the current back end is named "headless", and
 * returns at once on any other. Because a press is deferred, each closure captures its buttons
 * together with weak lifetime tokens and consults a token before clicking. A page with choices
 * draws its answer from the queue that also serves the back end's dialogs, so it uses one up in
 * its turn.
 */
#include "platform/ui/Unattended.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/headless/HeadlessBackend.h"

namespace platform::ui {

void pressWhenUnattended(Button& button) {
  if (Application::shared().backend().name() != "headless") return;
  // The page may be gone by the next turn of the loop (its controller
  // destroyed); then there is nothing left to press.
  RunLoop::main().performOnMainThread(
      [&button, alive = button.lifetime()] {
        if (alive.lock()) button.performClick();
      },
      false);
}

void chooseWhenUnattended(const std::vector<Button*>& choices, Button& next, Button* whenNoAnswer) {
  Backend& backend = Application::shared().backend();
  if (backend.name() != "headless") return;
  std::vector<std::pair<Button*, std::weak_ptr<const void>>> alive;
  for (Button* choice : choices) alive.emplace_back(choice, choice->lifetime());
  std::weak_ptr<const void> fallbackAlive =
      whenNoAnswer ? whenNoAnswer->lifetime() : std::weak_ptr<const void>();
  RunLoop::main().performOnMainThread(
      [&backend, alive, &next, nextAlive = next.lifetime(), whenNoAnswer, fallbackAlive] {
        // Checked before an answer is fetched: a page that is gone leaves the queue untouched for
        // whatever asks next.
        if (!nextAlive.lock()) return;
        auto answer = backend.nextUnattendedAnswer();
        if (!answer && whenNoAnswer && fallbackAlive.lock()) whenNoAnswer->performClick();
        if (answer) {
          std::vector<ButtonText> texts;
          for (const auto& [choice, lifetime] : alive) {
            // A destroyed choice still gets an entry, an empty one, so that an index into texts is
            // also an index into alive.
            texts.push_back(lifetime.lock() ? ButtonText{choice->title(), choice->key()} : ButtonText{});
          }
          if (auto index = buttonForAnswer(texts, *answer)) {
            alive[*index].first->performClick();
          } else {
            logFormat(LogLevel::Warning, "answer \"%s\" names no choice of the page; keeping the selection",
                      *answer);
          }
        }
        next.performClick();
      },
      false);
}

}  // namespace platform::ui
