/*
 * Gives a zero total and one zero per listed item.
 */
#include "Prj/engine/RunSizes.h"

namespace ostrand {

RunSizes calcSumSize(const platform::PlistValue::Array& items) {
  RunSizes sizes;
  sizes.items.assign(items.size(), 0);
  return sizes;
}

}  // namespace ostrand
