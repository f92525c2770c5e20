#include "platform/decode/SampleSource.h"

#include <algorithm>

namespace platform::decode {

uint32_t reorderDepth(const std::vector<int64_t>& displayTimesInDecodeOrder) {
  // Walk in decode order counting, with a Fenwick tree over display ranks,
  // the earlier samples that are displayed later than the current one.
  std::vector<int64_t> ranks(displayTimesInDecodeOrder);
  std::sort(ranks.begin(), ranks.end());
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  std::vector<uint32_t> tree(ranks.size() + 1, 0);
  uint32_t deepest = 0;
  uint32_t seen = 0;
  for (const int64_t time : displayTimesInDecodeOrder) {
    const size_t rank =
        static_cast<size_t>(std::lower_bound(ranks.begin(), ranks.end(), time) - ranks.begin()) + 1;
    uint32_t notLater = 0;
    for (size_t i = rank; i > 0; i -= i & (~i + 1)) notLater += tree[i];
    deepest = std::max(deepest, seen - notLater);
    for (size_t i = rank; i < tree.size(); i += i & (~i + 1)) ++tree[i];
    ++seen;
  }
  return deepest;
}

}  // namespace platform::decode
