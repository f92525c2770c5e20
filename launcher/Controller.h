// Leafwick's one object: opens the document this launcher copy carries with
// the application the desktop associates with its type; when that fails,
// offers to choose an application; when the document is missing, says so.
// Then it terminates the application, in every case.
#pragma once

#include "platform/ui/Document.h"

namespace leafwick {

class Controller : public platform::ui::Document {
 public:
  // Does the whole job; this object, or nullptr when the inherited
  // initialisation fails (then nothing is done).
  Controller* init();
};

}  // namespace leafwick
