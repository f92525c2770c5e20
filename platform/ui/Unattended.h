// Pages that wait for the user (a Finish button) in a run nobody watches:
// on the headless back end the button is pressed on the next turn of the
// main loop, as the default answer to a modal dialog is taken; on a toolkit
// the user presses it.
#pragma once

namespace platform::ui {

class Button;

// Nothing happens when the button is destroyed before the loop turns again.
void pressWhenUnattended(Button& button);

}  // namespace platform::ui
