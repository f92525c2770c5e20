/*
 * Refuses initialisation with nullptr once the shared application has terminated.
 */
#include "platform/ui/Document.h"

#include "platform/ui/Application.h"

namespace platform::ui {

Document* Document::init() { return Application::shared().isTerminated() ? nullptr : this; }

}  // namespace platform::ui
