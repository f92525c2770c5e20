// The sizes of a run: the total and one byte count per item of the list.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/Plist.h"

namespace ostrand {

struct RunSizes {
  uint64_t sum = 0;
  std::vector<uint64_t> items;  // one per item of the list, in list order
};

// The size calculation of the run. Until sizes are computed, every item
// counts 0 bytes, which is what an item of unknown size counts.
RunSizes calcSumSize(const platform::PlistValue::Array& items);

}  // namespace ostrand
