// The document class of the application framework, reduced to what its
// subclasses here need: the inherited initialisation that a subclass's own
// init() runs first. It holds nothing; it exists so that a program's
// controller has the shape its description gives.
#pragma once

namespace platform::ui {

class Document {
 public:
  virtual ~Document() = default;

  // The inherited initialisation: this document, or nullptr when it cannot be
  // set up (there is no application left to show it: it has terminated).
  Document* init();
};

}  // namespace platform::ui
