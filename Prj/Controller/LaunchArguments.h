// The installer's launch arguments: "/ProcessID" with a value (started by the
// differential updater, which passes its pid), "/HideProgressBar" and
// "/AutoUpdate". Matches are exact and case-sensitive, in any order; other
// arguments are ignored ("/lang" belongs to the string source).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrand {

struct LaunchArguments {
  bool isLaunchedByDeltaflow = false;
  int32_t pid = 0;
  bool hideProgressBar = false;
  bool isComponentMode = false;
  bool isAutoUpdateMode = false;
};

LaunchArguments parseLaunchArguments(const std::vector<std::string>& args);

}  // namespace ostrand
