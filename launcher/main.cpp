// Leafwick: started from the file manager, it opens its document and ends.
#include "launcher/Controller.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/qt/QtBackend.h"

int main(int argc, char** argv) {
  platform::setLogIdentity("Leafwick");
  platform::ui::registerQtBackend();
  leafwick::Controller controller;
  return platform::ui::applicationMain(argc, argv, [&](platform::ui::Application&) { controller.init(); });
}
