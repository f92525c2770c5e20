// Connects the installer's service classes to the platform layers that stand
// in for the original's services: the Process Manager answers MIGetInfo's
// questions about the launcher, and the event layer carries MITool's quit
// requests as 'aevt'/'quit' events. Called once, before either is asked.
#pragma once

namespace ostrand {

void connectPlatformServices();

}  // namespace ostrand
