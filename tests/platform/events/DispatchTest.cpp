/*
 * Installs one callback under an exact key, a class-wide key and a catch-all key, then dispatches
 * events to see which registration wins. Each registration passes its own label as refcon, the
 * callback copies it into g_last, and the test compares that with the expected label.
 * Registrations last from call to call, so the order of the steps matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/events/AEDispatch.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

std::string g_last;

OSErr exact(const AppleEvent*, AppleEvent*, void* refcon) {
  g_last = static_cast<const char*>(refcon);
  return noErr;
}

TEST(Dispatch, TheMostSpecificHandlerTakesTheEvent) {
  const std::string tmpl = testsupport::makeShortTempDir("ostrand-dispatch-");
  ASSERT_FALSE(tmpl.empty());
  setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
  RunLoop::main();
  // Static storage keeps the labels valid for as long as the handlers hold pointers to them.
  static char kExact[] = "exact", kClass[] = "class", kAny[] = "any";
  ASSERT_EQ(AEInstallEventHandler(fourCharCode("Korv"), fourCharCode("IFin"), exact, kExact), noErr);
  ASSERT_EQ(AEInstallEventHandler(fourCharCode("Korv"), typeWildCard, exact, kClass), noErr);
  auto event = [](const char(&cls)[5], const char(&id)[5]) {
    return AECreateAppleEvent(fourCharCode(cls), fourCharCode(id), AEDesc::fromPid(getpid()));
  };
  // This must run before the catch-all is installed, which would take the event.
  EXPECT_EQ(AEDispatchEvent(event("aevt", "quit")), errAEEventNotHandled);
  ASSERT_EQ(AEInstallEventHandler(typeWildCard, typeWildCard, exact, kAny), noErr);
  const std::vector<std::pair<AppleEvent, std::string>> cases = {
      {event("Korv", "IFin"), "exact"}, {event("Korv", "TheP"), "class"}, {event("aevt", "quit"), "any"}};
  for (const auto& [ev, who] : cases) {
    // Without clearing, a label left by the previous case could pass for this one.
    g_last.clear();
    EXPECT_EQ(AEDispatchEvent(ev), noErr);
    EXPECT_EQ(g_last, who);
  }
  EXPECT_EQ(AERemoveEventHandler(fourCharCode("Korv"), fourCharCode("IFin")), noErr);
  // Removal matches the key literally: the Korv wildcard is still installed but does not answer
  // for IFin.
  EXPECT_EQ(AERemoveEventHandler(fourCharCode("Korv"), fourCharCode("IFin")), errAEEventNotHandled);
  AERemoveEventHandler(fourCharCode("Korv"), typeWildCard);
  AERemoveEventHandler(typeWildCard, typeWildCard);
  AEShutdown();
  unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace platform
