/*
 * Builds the option list that commands share and turns the text of a clip time into a quotient of
 * integers.
 */
#include "peers/tavlo-host/RangeOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavlo_host {

std::vector<platform::OptionSpec> rangeOptions(std::vector<platform::OptionSpec> more) {
  using platform::OptionValue;
  std::vector<platform::OptionSpec> options{{"--out", OptionValue::Required},
                                            {"--in", OptionValue::Required},
                                            {"--out-point", OptionValue::Required}};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

bool parseClipTime(const std::string& text, MIORADTime64Specification& time) {
  long long n = 0, d = 1;
  char tail = 0;
  // The %c catches trailing text: "1001/30000" gives 2, while "1/2x" gives 3 and then fails as a
  // decimal.
  if (std::sscanf(text.c_str(), "%lld/%lld%c", &n, &d, &tail) == 2) {
    if (d <= 0 || n < 0) return false;
    time = {n, d};
    return true;
  }
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  // !(s >= 0) also refuses NaN.
  if (end == text.c_str() || *end || !(s >= 0) || s > 1e9) return false;
  // Microsecond units: "1.5" becomes 1500000/1000000.
  time = {static_cast<int64_t>(std::llround(s * 1000000)), 1000000};
  return true;
}

}  // namespace tavlo_host
