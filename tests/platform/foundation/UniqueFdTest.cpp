#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/foundation/UniqueFd.h"

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Each way a descriptor changes hands closes exactly the one it should: a
// leak keeps a pipe's far end from seeing its end, a double close can shut a
// descriptor someone else has since been given.
TEST(UniqueFd, ClosesWhatItOwnsAndNothingElse) {
  int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  {
    platform::UniqueFd first(a);
    platform::UniqueFd second(b);
    first = std::move(second);  // a is closed at once, b now held by first
    EXPECT_FALSE(isOpen(a));
    EXPECT_TRUE(isOpen(b));
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(first.get(), b);
    platform::UniqueFd moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.get(), b);
  }
  EXPECT_FALSE(isOpen(b));

  int c = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(c, 0);
  {
    platform::UniqueFd owner(c);
    EXPECT_EQ(owner.release(), c);
    EXPECT_FALSE(owner);
  }
  EXPECT_TRUE(isOpen(c));
  platform::UniqueFd again(c);
  again.reset();
  EXPECT_FALSE(isOpen(c));
  EXPECT_FALSE(again);
}

}  // namespace
