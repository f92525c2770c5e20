// Page texts in the installer's font: the family and point size the string
// table gives under "FontName" and "FontSize" (a size that is no number
// leaves the toolkit's size).
#pragma once

#include <string>

namespace platform::ui {
class TextField;
}

namespace ostrand {

void setAttributedText(platform::ui::TextField* field, const std::string& text);

}  // namespace ostrand
