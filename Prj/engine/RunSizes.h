// The sizes of a run: the total and one byte count per item of the list.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/Plist.h"

namespace ostrand {

// Byte counts come from the disc and may be absurd: they saturate at the
// largest count rather than wrap round to a small one, so that a huge size
// never passes for a size that fits.
inline uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}
inline uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

struct RunSizes {
  uint64_t sum = 0;
  std::vector<uint64_t> items;  // one per item of the list, in list order
};

// What the sizes are computed from besides the items.
struct SizeSources {
  std::string discRoot;  // _rootFolderPath
  std::string langCode;  // _langCode
  std::string area;      // _areaName
  int zepInstall = 0;    // _ZEP_INSTALL
  // The bytes below a path as the progress display measures the growth of
  // the destinations; the shared tools' folderSizeValue when empty.
  std::function<uint64_t(const std::string& path)> folderSize;
};

// The bytes the item adds to the disk: the main files, the image library
// once per bundle that needs it, the online-service library and task, the
// installed sub-items, and what is set aside and put back. Only reads files.
uint64_t sizeCalculation(const platform::PlistValue& item, const SizeSources& sources);

// The per-item sizes and the total; an item of size 0 counts 1,024 bytes in
// the total.
RunSizes calcSumSize(const platform::PlistValue::Array& items, const SizeSources& sources);

}  // namespace ostrand
