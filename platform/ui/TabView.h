// A tab view: pages with identifiers ("1", "2", "3"), each with a content
// view of its own; one page is shown at a time. Selecting a page writes
// {"kind":"page","id":…} to the transcript.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

class TabView : public View {
 public:
  struct Page {
    std::string identifier;
    std::string label;
    std::unique_ptr<View> content;
  };

  // The page's content view, to which its controls are added.
  View& addPage(std::string identifier, std::string label = {});
  View* page(const std::string& identifier) const;
  const std::vector<Page>& pages() const { return pages_; }

  // Unknown identifiers are ignored (and logged).
  void selectTabViewItemWithIdentifier(const std::string& identifier);
  const std::string& selectedIdentifier() const { return selected_; }
  // From the peer: the user chose a page.
  void userSelected(const std::string& identifier);

 protected:
  std::unique_ptr<ViewPeer> createPeer(Backend& backend) override;

 private:
  std::vector<Page> pages_;
  std::string selected_;
};

}  // namespace platform::ui
