#include "platform/ui/TabView.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Transcript.h"

namespace platform::ui {

View& TabView::addPage(std::string identifier, std::string label) {
  pages_.push_back({std::move(identifier), std::move(label), std::make_unique<View>()});
  Page& page = pages_.back();
  if (auto* p = static_cast<TabViewPeer*>(madePeer())) {
    if (auto* content = page.content->peer()) p->addPage(page.identifier, page.label, *content);
  }
  if (selected_.empty()) selected_ = page.identifier;
  return *page.content;
}

View* TabView::page(const std::string& identifier) const {
  for (const auto& page : pages_) {
    if (page.identifier == identifier) return page.content.get();
  }
  return nullptr;
}

void TabView::selectTabViewItemWithIdentifier(const std::string& identifier) {
  if (page(identifier) == nullptr) {
    logFormat(LogLevel::Warning, "tab view has no page \"%s\"", identifier);
    return;
  }
  selected_ = identifier;
  if (auto* p = static_cast<TabViewPeer*>(madePeer())) p->selectPage(identifier);
  transcriptPage(identifier);
}

void TabView::userSelected(const std::string& identifier) {
  if (page(identifier) == nullptr || identifier == selected_) return;
  // A toolkit taking its pages down reports other pages as chosen: once the
  // application has ended (its exit is the transcript's last line) nobody
  // chooses anything.
  Application* app = Application::current();
  if (app == nullptr || app->isTerminated()) return;
  selected_ = identifier;
  transcriptPage(identifier);
}

std::unique_ptr<ViewPeer> TabView::createPeer(Backend& backend) {
  auto peer = backend.makeTabViewPeer(*this);
  if (peer) {
    // A toolkit reports its first page as chosen while the pages are added;
    // the page chosen before the view was shown is the one to show.
    std::string chosen = selected_;
    for (auto& page : pages_) {
      if (auto* content = page.content->peer()) peer->addPage(page.identifier, page.label, *content);
    }
    selected_ = chosen;
    if (!selected_.empty()) peer->selectPage(selected_);
  }
  return peer;
}

}  // namespace platform::ui
