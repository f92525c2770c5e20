/*
 * Checks how version text is packed into a number, then how Gestalt answers from
 * OSTRAND_SYSTEM_VERSION.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/events/Gestalt.h"

namespace platform {
namespace {

TEST(Gestalt, SystemVersionIsPackedAsTheOriginalAnswersIt) {
  // The major number takes two decimal digits and the later parts one each, so 10.9.5 gives
  // 0x1095. A part above 9 is held at 9: 10.14.6 gives 0x1096.
  const std::vector<std::pair<const char*, std::optional<int32_t>>> cases = {
      {"10.9.5", 0x1095},         {"10.6.8", 0x1068},    {"10.7", 0x1070},     {"10.14.6", 0x1096},
      {"0x1048", 0x1048},         {"11", 0x1100},        {"", std::nullopt},   {"10..5", std::nullopt},
      {"10.9.5.1", std::nullopt}, {"ten", std::nullopt}, {"0x", std::nullopt}, {"100.1", std::nullopt},
  };
  for (const auto& [text, packed] : cases) EXPECT_EQ(packSystemVersion(text), packed) << text;
}

TEST(Gestalt, AnswersFromTheSetting) {
  int32_t v = 0;
  setenv("OSTRAND_SYSTEM_VERSION", "10.6.8", 1);
  EXPECT_EQ(Gestalt(gestaltSystemVersion, &v), noErr);
  EXPECT_EQ(v, 0x1068);
  setenv("OSTRAND_SYSTEM_VERSION", "not a version", 1);
  // An unreadable setting is an error; the default 0x1095 applies only when the variable is unset.
  EXPECT_EQ(Gestalt(gestaltSystemVersion, &v), gestaltUndefSelectorErr);
  unsetenv("OSTRAND_SYSTEM_VERSION");
  EXPECT_EQ(Gestalt(gestaltSystemVersion, &v), noErr);
  EXPECT_EQ(v, 0x1095);
  EXPECT_EQ(Gestalt(fourCharCode("cpuf"), &v), gestaltUndefSelectorErr);
}

}  // namespace
}  // namespace platform
