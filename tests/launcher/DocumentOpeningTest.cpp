/*
 * Opens documents through platform::openFile and checks both its result and the arguments the
 * started program received. The fixture's stub programs append one line per argument to a shared
 * "calls" file, which the tests read back. Without an application the command in
 * OSTRAND_OPEN_COMMAND is used; with one, that bundle or desktop entry.
 */
#include <gtest/gtest.h>

#include "platform/workspace/DocumentOpening.h"
#include "tests/launcher/LauncherFixture.h"

namespace leafwick {
namespace {

using testing::LauncherFixture;

class DocumentOpeningTest : public LauncherFixture {
 protected:
  // The variables belong to the whole process and would otherwise reach the tests that run after
  // this one.
  void TearDown() override {
    unsetenv("OSTRAND_OPEN_COMMAND");
    unsetenv("DEFAULT_STATUS");
    LauncherFixture::TearDown();
  }
};

TEST_F(DocumentOpeningTest, DefaultHandlerGetsTheDocumentAsOneArgument) {
  std::string odd = dir_ + "/-n $(touch x); ok.pdf";  // looks like an option and a command
  std::ofstream(odd) << "x";
  struct Case {
    std::string command;
    const char* status;
    bool ok;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {dir_ + "/default-handler", "0", true, {"default " + odd}},
      {"'" + dir_ + "/default-handler' --extra 'two words'",
       "0",
       true,
       {"default --extra", "default two words", "default " + odd}},
      {dir_ + "/default-handler", "4", false, {"default " + odd}},
      {dir_ + "/no-such-handler", "0", false, {}},
      {"'unbalanced", "0", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The stubs append, so lines of the previous case would be counted again.
    std::filesystem::remove(dir_ + "/calls");
    setenv("OSTRAND_OPEN_COMMAND", c.command.c_str(), 1);
    setenv("DEFAULT_STATUS", c.status, 1);
    EXPECT_EQ(platform::openFile(odd), c.ok);
    // No waiting is needed here: openFile reports the handler's status, as the case with status 4
    // shows, so the handler has already ended.
    EXPECT_EQ(calls(), c.calls);
  }
  // Had a shell seen the file name, its "touch x" would have left this file in the current folder.
  EXPECT_FALSE(std::filesystem::exists("x"));
  EXPECT_FALSE(platform::openFile(dir_ + "/missing.pdf"));
}

TEST_F(DocumentOpeningTest, ChosenApplicationOpensThisDocumentOnly) {
  EXPECT_TRUE(platform::openFile(document_, root_ + "/Applications/Viewer.app"));
  // An application may still be running when openFile returns, so this waits for its one line.
  EXPECT_EQ(calls(1), std::vector<std::string>{"viewer " + document_});
  EXPECT_FALSE(platform::openFile(document_, root_ + "/Applications/Empty.app"));
  EXPECT_FALSE(platform::openFile(document_, root_ + "/Applications/Missing.app"));
  EXPECT_FALSE(platform::openFile(dir_ + "/missing.pdf", root_ + "/Applications/Viewer.app"));
  std::ofstream(root_ + "/Applications/broken.desktop") << "not a desktop entry\n";
  EXPECT_FALSE(platform::openFile(document_, root_ + "/Applications/broken.desktop"));
}

}  // namespace
}  // namespace leafwick
