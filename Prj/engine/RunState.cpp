/*
 * Defines the run's process-wide variables; the program result starts at 1.
 */
#include "Prj/engine/RunState.h"

namespace ostrand {

std::atomic<int32_t> _exParam{1};
platform::AuthorizationRef _authRef = nullptr;

}  // namespace ostrand
