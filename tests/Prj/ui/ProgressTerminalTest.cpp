// What a person running a headless install sees on the terminal, or in the
// file standard error goes to.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Prj/ui/ProgressTerminal.h"

namespace ostrand {
namespace {

std::string contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST(ProgressTerminal, OneLinePerItemAndOnATerminalABarBelowThem) {
  struct Case {
    const char* what;
    bool terminal;
    std::string expected;
  };
  const std::string empty = "[------------------------------]   0%  Calculating…";
  const std::string half = "[###############---------------]  50%  About 2 minutes";
  const std::string full = "[##############################] 100%  Less than a minute";
  const Case cases[] = {
      {"a file", false, "Installing “Viewer”…\nInstalling “Editor”…\n"},
      {"a terminal", true,
       // 50 % comes too soon after the last drawing: it shows once the next
       // item's line has pushed the bar down.
       "\r\033[K" + empty + "\r\033[KInstalling “Viewer”…\n\r\033[K" + empty +
           "\r\033[KInstalling “Editor”…\n\r\033[K" + half + "\r\033[K" + full + "\r\033[K" + full + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      constexpr long long kAnHour = 3600 * 1000;  // no redrawing by time within the test
      ProgressTerminal terminal(out, c.terminal, kAnHour);
      terminal.runProgress(0, "Calculating…");
      terminal.itemStarted("Installing “Viewer”…");
      terminal.runProgress(50, "About 2 minutes");
      terminal.runProgress(50, "About 2 minutes");  // unchanged: not drawn again
      terminal.itemStarted("Installing “Editor”…");
      terminal.runProgress(100, "Less than a minute");
      terminal.finish();
      terminal.finish();  // once more: the bar is not drawn twice
    }
    EXPECT_EQ(contents(out), c.expected);
    std::fclose(out);
  }
}

}  // namespace
}  // namespace ostrand
