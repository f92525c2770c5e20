// zep-userinfo on a terminal asks for the password and does not show it, and
// refuses an empty one.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct TerminalRun {
  // Stays -1 when no terminal could be opened, and is set to -1 again when a signal ended the
  // program, so it matches no real exit status.
  int status = -1;
  std::string shown;  // everything the terminal showed
};

// Runs the program on a fresh terminal, types `typed` once it has asked.
TerminalRun onTerminal(const std::vector<std::string>& argv, const std::string& typed) {
  TerminalRun run;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  // The child's argument pointers lead into the strings of argv, which live until execv replaces
  // the process. A failed execv ends in 127, which neither test case expects.
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::setenv("ZEP_SIGNIN_PASSPHRASE", "test passphrase", 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // The reply is typed once, and the prompt is sought in all the text so far, because one read may
  // bring only part of it.
  bool typedIn = false;
  char buffer[256];
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    // The 20 seconds limit each wait for output, not the whole run.
    if (::poll(&p, 1, 20000) <= 0) break;
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    run.shown.append(buffer, static_cast<size_t>(n));
    if (!typedIn && run.shown.find("Password: ") != std::string::npos) {
      (void)!::write(master, typed.data(), typed.size());
      typedIn = true;
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(PasswordPrompt, AsksWithoutEchoAndRefusesAnEmptyPassword) {
  struct Case {
    const char* what;
    std::string typed;
    int status;
    bool written;
  };
  const Case cases[] = {
      {"a password", "s3cret-word\n", 0, true},
      {"an empty password", "\n", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir home;
    TerminalRun run = onTerminal(
        {ZEP_USERINFO_PROGRAM, "--home", home.path(), "--kind", "ic", "--login", "me", "--accessed", "1"},
        c.typed);
    EXPECT_EQ(run.status, c.status) << run.shown;
    EXPECT_NE(run.shown.find("Password: "), std::string::npos) << run.shown;
    // A terminal's echo comes back through the master side, so a password shown while being typed
    // would be found here.
    EXPECT_EQ(run.shown.find("s3cret"), std::string::npos) << run.shown;
    EXPECT_EQ(fs::exists(home / "Library/Preferences/com.korvid.ic_zepuserinfo.plist"), c.written);
    // The refusal must also give its reason, not only fail and write no file.
    if (!c.written) {
      EXPECT_NE(run.shown.find("empty"), std::string::npos) << run.shown;
    }
  }
}

}  // namespace
