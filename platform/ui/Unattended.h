// Pages that wait for the user (a Finish button) in a run nobody watches:
// on the headless back end the button is pressed on the next turn of the
// main loop, as the default answer to a modal dialog is taken; on a toolkit
// the user presses it.
#pragma once

#include <vector>

namespace platform::ui {

class Button;

// Nothing happens when the button is destroyed before the loop turns again.
void pressWhenUnattended(Button& button);

// A page with a choice of radio buttons and a button that goes on: on the
// headless back end, on the next turn of the loop, the next answer names the
// choice to select (its title or string-table key; one that names no choice
// keeps the selection as it is), then next is pressed. When no answer is
// left, whenNoAnswer is selected if given.
void chooseWhenUnattended(const std::vector<Button*>& choices, Button& next, Button* whenNoAnswer = nullptr);

}  // namespace platform::ui
