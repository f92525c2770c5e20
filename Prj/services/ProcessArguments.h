// The launch arguments of this process, as the original's process
// information gives them: read once from the kernel (/proc/self/cmdline), so
// any part of the installer can look at them without main() handing them on.
#pragma once

#include <string>
#include <vector>

namespace ostrand {

const std::vector<std::string>& processArguments();

}  // namespace ostrand
