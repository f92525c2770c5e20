#include "Prj/Controller/LaunchArguments.h"

#include <algorithm>
#include <cstdlib>

namespace ostrand {
namespace {

bool has(const std::vector<std::string>& args, const char* name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

// The original reads the value as an integer the lenient way: leading digits,
// anything after them ignored, no digits giving 0.
int32_t integerValue(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

LaunchArguments parseLaunchArguments(const std::vector<std::string>& args) {
  LaunchArguments out;
  auto at = std::find(args.begin(), args.end(), "/ProcessID");
  if (at != args.end() && at + 1 != args.end()) {
    out.isLaunchedByDeltaflow = true;
    out.pid = integerValue(*(at + 1));
  }
  out.hideProgressBar = has(args, "/HideProgressBar");
  out.isComponentMode = out.isLaunchedByDeltaflow && out.hideProgressBar;
  out.isAutoUpdateMode = has(args, "/AutoUpdate");
  return out;
}

}  // namespace ostrand
