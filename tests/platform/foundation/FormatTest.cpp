/*
 * Tests the printf-like formatter, which also knows %@ for any value and checks placeholders
 * against the arguments really passed. A placeholder it cannot fill stays in the result as text.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Format.h"

using platform::format;
using platform::formatString;

namespace {

TEST(Format, Placeholders) {
  struct Case {
    std::string expected;
    std::string actual;
  } cases[] = {
      {"Installing Viewer", format("Installing %@", "Viewer")},
      {"Error 11.", format("Error %d.", 11)},
      {"Error 11.", format("Error %ld.", 11L)},
      {"2.5 minutes", format("%.1f minutes", 2.5)},
      {"0.400000", format("%f", 0.4)},
      {"100%", format("%d%%", 100)},
      {"a-b", format("%s-%@", "a", "b")},
      {"   42|42   ", format("%5d|%-5d", 42, 42)},
      {"007", format("%03d", 7)},
      {"ff", format("%x", 255)},
      {"B then A", format("%2$@ then %1$@", "A", "B")},
      {"ab", format("%.2s", "abc")},
      {"[   x]", format("[%*s]", 4, "x")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, MissingArgumentsAreNeverRead) {
  // The first placeholder is filled and the second, having no argument, is copied through
  // unchanged.
  EXPECT_EQ(format("%@ and %@", "one"), "one and %@");
  EXPECT_EQ(format("%d %s %f %ld"), "%d %s %f %ld");
  EXPECT_EQ(format("%3$@", "a", "b"), "%3$@");
  // The star takes 5 as the width, which leaves no argument for the number, so the whole
  // placeholder stays.
  EXPECT_EQ(format("%*d", 5), "%*d");
  EXPECT_EQ(format("trailing %"), "trailing %");
  // Conversions we never implement stay text, whatever follows.
  EXPECT_EQ(format("%n%p", 1, 2), "%n%p");
}

TEST(Format, ArgumentsOfAnotherTypeAreConverted) {
  EXPECT_EQ(format("%d", "12"), "12");
  // Conversion to an integer cuts off the fraction and does not round.
  EXPECT_EQ(format("%d", 3.9), "3");
  EXPECT_EQ(format("%@", 5), "5");
  EXPECT_EQ(format("%@", 0.25), "0.25");
  EXPECT_EQ(format("%f", 2), "2.000000");
  EXPECT_EQ(format("%s", nullptr), "(null)");
}

TEST(Format, AbsurdFieldSizesStayBounded) {
  EXPECT_EQ(format("%99999999d", 1), "%99999999d");
  EXPECT_EQ(format("%.99999999f", 1.0), "%.99999999f");
  // A width passed as an argument is capped at 4096 instead of being refused like the literal ones
  // above; the extra 2 are the brackets.
  EXPECT_EQ(format("[%*d]", 1 << 30, 7).size(), 4096u + 2);
}

}  // namespace
