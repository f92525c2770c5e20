/*
 * Checks that installerVersion puts 0 after the last dot, "3.7.1" giving "3.7.0", and appends ".0"
 * without one.
 */
#include <gtest/gtest.h>

#include "Prj/services/InstallerVersion.h"

namespace {

TEST(InstallerVersion, LastFigureBecomesZero) {
  struct Case {
    const char* shortVersion;
    const char* kept;
  } cases[] = {{"3.7.1", "3.7.0"}, {"3.7", "3.0"}, {"3", "3.0"}, {"", ".0"}, {"10.2.3.4", "10.2.3.0"}};
  for (const Case& c : cases) EXPECT_EQ(ostrand::installerVersion(c.shortVersion), c.kept) << c.shortVersion;
}

}  // namespace
