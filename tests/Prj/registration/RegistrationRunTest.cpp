// The exchange beside the main thread: its result comes back on the main
// thread, one run at a time, and a run let go never reports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Prj/registration/RegistrationRun.h"
#include "platform/foundation/RunLoop.h"

namespace ostrand {
namespace {

using platform::PlistValue;
using platform::RunLoop;

TEST(RegistrationRun, TheResultComesBackOnTheMainThreadOneRunAtATime) {
  RunLoop& loop = RunLoop::main();
  std::atomic<bool> release{false};
  // The exchange waits for release, so the run is sure to be still going when the second start is
  // tried.
  RegistrationRun run([&](const std::string& url, const PlistValue& info) {
    EXPECT_FALSE(loop.isMainThread());
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return PlistValue(PlistValue::Dict{{"status", 0}, {"URL", url + info.stringFor("k")}});
  });
  std::optional<PlistValue> result;
  bool onMain = false;
  ASSERT_TRUE(run.start("http://a/", PlistValue(PlistValue::Dict{{"k", "b"}}), [&](const PlistValue& r) {
    onMain = loop.isMainThread();
    result = r;
  }));
  EXPECT_TRUE(run.isRunning());
  // A second start during a run is refused, and its callback must not be called either.
  EXPECT_FALSE(run.start("http://other/", PlistValue(), [](const PlistValue&) { FAIL(); }));
  release = true;
  // The callback needs the main loop to turn, so the test runs it until the result is there or
  // five seconds pass.
  EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(run.isRunning());
  EXPECT_EQ(result->stringFor("URL"), "http://a/b");
}

TEST(RegistrationRun, ARunLetGoNeverReports) {
  bool reported = false;
  {
    RegistrationRun run([](const std::string&, const PlistValue&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return PlistValue(PlistValue::Dict{{"status", 1}});
    });
    ASSERT_TRUE(run.start("x", PlistValue(), [&](const PlistValue&) { reported = true; }));
  }
  // The condition is never true, so the loop turns for the full 200 ms, past the exchange's 100 ms
  // sleep, and a late report would show.
  RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace ostrand
