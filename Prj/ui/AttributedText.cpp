#include "Prj/ui/AttributedText.h"

#include <cstdlib>

#include "Prj/services/SIResource.h"
#include "platform/ui/Controls.h"

namespace ostrand {

void setAttributedText(platform::ui::TextField* field, const std::string& text) {
  if (field == nullptr) return;
  SIResource& res = SIResource::sharedSIResource();
  std::string family = res.TRMString("FontName");
  std::string size = res.TRMString("FontSize");
  char* end = nullptr;
  double points = std::strtod(size.c_str(), &end);
  if (end == size.c_str() || points <= 0 || points > 200) points = 0;
  field->setStringValue(text);
  // A table without the entry gives the key itself, which names no font.
  if (family != "FontName") field->setFont(family, points);
}

}  // namespace ostrand
