// Writes a sign-in preference file of the online service the way the
// family's programs keep it, for tests, demos and support. The password is
// read from standard input only, so that it never shows in a process list
// or a shell history.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Settings.h"
#include "platform/sorrel/CipherData.h"
#include "platform/sorrel/Secret.h"

namespace {

const char kUsage[] =
    "usage: zep-userinfo --home DIR --kind ic|ij --login NAME --accessed N [--settings PLIST]\n"
    "\n"
    "Reads the password from standard input (up to the first newline; on a terminal it\n"
    "asks for it and does not show it; an empty one is refused) and writes\n"
    "DIR/Library/Preferences/com.korvid.<kind>_zepuserinfo.plist with \"ZePLoginName\",\n"
    "\"ZePLoginPassword\" (enciphered, version 2) and \"ZePLoginAccessed\". DIR is a real folder.\n"
    "The passphrase is the setting ZEP_SIGNIN_PASSPHRASE: from the environment, else from\n"
    "the settings property list given (the installer's Contents/Resources/Settings.plist).\n"
    "Exit status: 0 written, 1 failure, 2 usage error.\n";

int usage(const std::string& problem) { return platform::usageError("zep-userinfo", problem); }

// The terminal's settings while echo is off, for the signal handler that
// puts them back when the prompt is interrupted.
struct termios gSavedTerminal {};
// Set only once echo is really off, so the handler and the destructor never write back settings
// that were not saved. volatile sig_atomic_t is the type the language lets a handler share with
// the code it interrupts.
volatile sig_atomic_t gEchoOff = 0;

// Restores the terminal, then gives the signal its default action and raises it again, so the
// parent process sees the program ended or stopped by that signal and not by an ordinary exit.
extern "C" void restoreEchoAndEnd(int signal) {
  // TCSAFLUSH also discards input not yet read, so a half-typed password is not left for the
  // shell.
  if (gEchoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Turns the terminal's echo off for as long as it lives (on standard input,
// which is a terminal).
class NoEcho {
 public:
  // The order counts: the old settings are saved before a handler could need them, and the
  // handlers are installed before echo goes off. When the settings cannot be read, nothing is
  // changed. The handlers stay installed after the object is gone; with gEchoOff at 0 they go
  // straight to the default action.
  NoEcho() {
    if (::tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return;
    struct sigaction action {};
    action.sa_handler = restoreEchoAndEnd;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) ::sigaction(s, &action, nullptr);
    struct termios quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the newline, so output after the prompt starts on a line of its own.
    quiet.c_lflag |= ECHONL;
    gEchoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    // Restored before the flag is cleared: a signal between the two steps merely restores twice,
    // while the other order could leave echo off.
    if (gEchoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    gEchoOff = 0;
  }
  // A copy would restore the terminal early, when the first of the two objects is destroyed.
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;
};

// Up to the first newline; the buffer is wiped as it goes. On a terminal it
// asks for it and does not show what is typed.
sorrel::Secret readPassword() {
  // The loop stops at 1024 bytes and leaves whatever follows unread.
  constexpr size_t kMax = 1024;
  sorrel::Secret buffer(kMax);
  // Stays empty for a pipe or file. On a terminal its destructor turns echo back on however the
  // function is left.
  std::optional<NoEcho> quiet;
  if (::isatty(STDIN_FILENO)) {
    quiet.emplace();
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
  }
  size_t n = 0;
  while (n < kMax) {
    // One byte at a time, straight into the Secret: nothing after the newline is consumed, and no
    // stdio buffer keeps a copy of the password.
    ssize_t got = ::read(STDIN_FILENO, buffer.data() + n, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of input and a read error end the password just as a newline does. The newline has been
    // stored at index n, but n is not advanced, so truncate drops it.
    if (got <= 0 || buffer.data()[n] == '\n') break;
    ++n;
  }
  // Accepts lines ending in CR LF: "abc\r\n" stops with n at 4 and leaves 3.
  if (n > 0 && buffer.data()[n - 1] == '\r') --n;
  buffer.truncate(n);
  return buffer;
}

}  // namespace

// Arguments and passphrase are settled before the password is read, so nobody is asked for one
// that could not be used.
int main(int argc, char** argv) {
  using platform::OptionValue;
  auto command = platform::parseCommandLine({"zep-userinfo",
                                             kUsage,
                                             {{"--home", OptionValue::Required},
                                              {"--kind", OptionValue::Required},
                                              {"--login", OptionValue::Required},
                                              {"--accessed", OptionValue::Required},
                                              {"--settings", OptionValue::Required}}},
                                            argc, argv);
  if (command.exitStatus) return *command.exitStatus;
  const platform::ParsedCommandLine& line = command.line;
  if (!line.operands().empty()) return usage("unexpected argument '" + line.operands()[0] + "'");
  std::string home = line.value("--home").value_or("");
  std::string kind = line.value("--kind").value_or("");
  std::string login = line.value("--login").value_or("");
  std::string settingsPath = line.value("--settings").value_or("");
  // Optional, so that "--accessed 0" differs from the option being absent.
  std::optional<long> accessed;
  if (auto value = line.value("--accessed")) {
    char* end = nullptr;
    long n = std::strtol(value->c_str(), &end, 10);
    // The first test catches text with no number, such as "abc"; the second catches trailing
    // characters, such as "12x".
    if (end == value->c_str() || *end != '\0') return usage("--accessed needs a whole number");
    accessed = n;
  }
  if (home.empty() || login.empty() || !accessed)
    return usage("--home, --kind, --login and --accessed are needed");
  // The kind becomes part of the file name below, so only these two values may reach it.
  if (kind != "ic" && kind != "ij") return usage("--kind is ic or ij");

  std::string passphrase;
  // A variable that is set but empty counts as unset, and the settings file is tried instead.
  if (const char* env = std::getenv("ZEP_SIGNIN_PASSPHRASE"); env && *env) {
    passphrase = env;
  } else if (!settingsPath.empty()) {
    auto plist = platform::readPlistFile(settingsPath);
    if (!plist) {
      std::fprintf(stderr, "zep-userinfo: %s\n", plist.error().c_str());
      return 1;
    }
    passphrase = plist->stringFor("ZEP_SIGNIN_PASSPHRASE");
  }
  if (passphrase.empty()) {
    std::fprintf(stderr, "zep-userinfo: no passphrase: set ZEP_SIGNIN_PASSPHRASE or give --settings\n");
    return 1;
  }

  sorrel::Secret password = readPassword();
  if (password.view().empty()) {
    std::fprintf(stderr, "zep-userinfo: the password is empty; nothing written\n");
    return 1;
  }
  auto ciphertext = sorrel::ZEPR_CipherData::ciphertextWithPlaintext(password.view(),
                                                                     sorrel::kZEPRCipherVersion, passphrase);
  if (!ciphertext) {
    std::fprintf(stderr, "zep-userinfo: the password cannot be enciphered\n");
    return 1;
  }
  std::filesystem::path folder = std::filesystem::path(home) / "Library" / "Preferences";
  std::error_code ec;
  // A folder that already exists is no error here; ec is set only when one cannot be made.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "zep-userinfo: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  platform::PlistValue info(
      platform::PlistValue::Dict{{"ZePLoginName", login},
                                 {"ZePLoginPassword", *ciphertext},
                                 {"ZePLoginAccessed", static_cast<int64_t>(*accessed)}});
  std::string file = (folder / ("com.korvid." + kind + "_zepuserinfo.plist")).string();
  // Mode 0600 leaves reading and writing to the owner alone, since the file holds the login name
  // in clear beside the enciphered password.
  if (auto written = platform::writePlistFile(file, info, 0600); !written.ok()) {
    std::fprintf(stderr, "zep-userinfo: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
