/*
 * Gives the peers their shared steps: events as JSON lines, starting, watching and ending an
 * installer, and reading options. A launched pid passes from launchApplication through
 * awaitListening to runUntilEnded, or to endLaunched when it cannot be driven. A child's exit
 * status can be collected only once, so waitUntilListening looks without collecting, and whoever
 * gets a status from reapIfEnded must pass it on. Asking again would give 1, not the real status.
 */
#include "peers/common/PeerSupport.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/events/AEDispatch.h"
#include "platform/events/ProcessRegistry.h"
#include "platform/foundation/RunLoop.h"

extern char** environ;

namespace peers {

using platform::AEDesc;
using platform::fourCharString;

// Lists are described recursively, so nested lists become nested arrays. For other types the first
// conversion that succeeds gives the value, so the order of the tests matters for data that
// converts in more than one way. Data that no conversion accepts is shown only by its size in
// bytes.
nlohmann::json describe(const AEDesc& desc) {
  if (desc.descriptorType == platform::typeAEList) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : desc.items) items.push_back(describe(item));
    return {{"type", "list"}, {"value", items}};
  }
  nlohmann::json out = {{"type", fourCharString(desc.descriptorType)}};
  if (auto v = desc.asLong()) {
    out["value"] = *v;
  } else if (auto s = desc.asUTF8()) {
    out["value"] = *s;
  } else if (auto p = desc.asPid()) {
    out["value"] = *p;
  } else if (auto psn = desc.asPSN()) {
    out["value"] = {psn->highLongOfPSN, psn->lowLongOfPSN};
  } else if (auto sig = desc.asSignature()) {
    out["value"] = fourCharString(*sig);
  } else {
    out["bytes"] = desc.data.size();
  }
  return out;
}

nlohmann::json describe(const platform::AppleEvent& event) {
  nlohmann::json params = nlohmann::json::object();
  for (const auto& [key, desc] : event.parameters) params[fourCharString(key)] = describe(desc);
  return {{"class", fourCharString(event.eventClass)},
          {"id", fourCharString(event.eventID)},
          {"sender", event.sender.pid},
          {"params", params}};
}

// dump() without an indent escapes line breaks inside strings, so each value stays on one line.
void printLine(const nlohmann::json& line) { std::cout << line.dump() << std::endl; }

// A directory is taken as a bundle whose executable has the bundle's name without ".app":
// "/x/Demo.app" starts "/x/Demo.app/Contents/MacOS/Demo". Any other path is used as it stands, and
// one that does not exist fails at the spawn.
std::optional<pid_t> launchApplication(const std::string& app, const std::vector<std::string>& args,
                                       const std::vector<std::string>& extra_env) {
  std::string exe = app;
  struct stat st {};
  if (stat(app.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string name = app;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name is kept.
    name = name.substr(name.rfind('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
    exe = app + "/Contents/MacOS/" + name;
  }
  std::vector<std::string> argv_storage{exe};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  // These pointers lead into argv_storage, which must not grow or change from here until the
  // spawn. The same holds for envp and env_storage.
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& extra : extra_env) {
      auto eq = extra.find('=');
      // The comparison includes the "=", so the extra entry "LANG=de" replaces "LANG=C" but not
      // "LANGUAGE=C". An extra entry without "=" replaces nothing, yet is still appended below.
      replaced = replaced || (eq != std::string::npos && entry.compare(0, eq + 1, extra, 0, eq + 1) == 0);
    }
    if (!replaced) env_storage.push_back(std::move(entry));
  }
  env_storage.insert(env_storage.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so the message uses err and not errno.
  int err = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (err != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", exe.c_str(), std::strerror(err));
    return std::nullopt;
  }
  return pid;
}

// False covers both an ended child and a timeout; awaitListening tells them apart with
// reapIfEnded. The steady clock keeps the limit unaffected by changes to the system time.
bool waitUntilListening(pid_t pid, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (platform::isRegistered(pid)) return true;
    // Looks without reaping, so the caller still learns the exit status.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when the child is still running. The zeroed si_pid then
    // shows that nothing has ended, so both tests are needed.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string eventErrorText(platform::OSErr err) {
  const char* meaning = nullptr;
  switch (err) {
    case platform::paramErr:
      meaning = "bad parameter";
      break;
    case platform::fnfErr:
      meaning = "no such file";
      break;
    case platform::procNotFound:
      meaning = "no such process listens for events";
      break;
    case platform::connectionInvalid:
      meaning = "the receiver closed the connection";
      break;
    case platform::errAETimeout:
      meaning = "the receiver did not take the event in time";
      break;
    case platform::errAENotAESender:
      meaning = "the receiver refused this sender";
      break;
    case platform::errAEEventNotHandled:
      meaning = "the receiver does not handle the event";
      break;
    default:
      break;
  }
  std::string number = "error " + std::to_string(err);
  return meaning ? std::string(meaning) + " (" + number + ")" : number;
}

// An exit with 3 gives 3, and an end by signal 9 gives 128 + 9 = 137.
int shellStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

std::optional<int> reapIfEnded(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == pid) return shellStatus(status);
  // ECHILD means that pid is not a child of this program or was already collected. Reporting it as
  // ended with 1 keeps the polling loops from waiting for it for ever.
  if (r < 0 && errno == ECHILD) return 1;
  return std::nullopt;
}

// A child that has already ended keeps its own status and gets no signal. Otherwise it has 3
// seconds after SIGTERM, checked every 10 ms, before SIGKILL. A child ended by SIGTERM gives 128 +
// 15 = 143.
int endLaunched(pid_t pid) {
  constexpr auto kGrace = std::chrono::seconds(3);
  if (auto status = reapIfEnded(pid)) return *status;
  ::kill(pid, SIGTERM);
  auto until = std::chrono::steady_clock::now() + kGrace;
  while (std::chrono::steady_clock::now() < until) {
    if (auto status = reapIfEnded(pid)) return *status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  // Blocks until the killed child is collected; a wait interrupted by a signal is started again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return shellStatus(status);
}

std::optional<int> awaitListening(pid_t pid, std::chrono::seconds timeout) {
  if (waitUntilListening(pid, timeout)) return std::nullopt;
  // A status here means the installer ended by itself; none means it is still running and has to
  // be ended.
  if (auto status = reapIfEnded(pid)) {
    printLine({{"ended", *status}});
    return *status;
  }
  std::fprintf(stderr, "the installer did not listen for events within %lld s; ending it\n",
               static_cast<long long>(timeout.count()));
  printLine({{"ended", endLaunched(pid)}});
  return 1;
}

std::optional<int> runUntilEnded(pid_t pid) {
  platform::RunLoop& loop = platform::RunLoop::main();
  std::optional<int> status;
  // The timer's lambda refers to the locals loop and status, so the timer must be invalidated
  // before this function returns.
  auto timer = loop.addTimer(std::chrono::milliseconds(20), [&] {
    // The timer can fire again between collecting the child and the end of the loop. Without this
    // test, the second reapIfEnded would answer 1 and overwrite the real status.
    if (status) return;
    if (auto s = reapIfEnded(pid)) {
      status = *s;
      // What the child sent before it ended is handled before we end.
      platform::AEReceivePendingEvents();
      // Posted to the loop instead of done here, so the events just received are handled first.
      // The status is copied into the lambda because s is gone when it runs.
      loop.performOnMainThread(
          [&loop, ended = *s] {
            printLine({{"ended", ended}});
            loop.terminate();
          },
          false);
    }
  });
  loop.run();
  loop.invalidateTimer(timer);
  return status;
}

// The whole text must be consumed: "12" and "-3" pass, while "12x", "+5", " 7", an empty text and
// numbers beyond 32 bits are refused.
std::optional<int32_t> integerArgument(const std::string& name, const std::string& text) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  std::fprintf(stderr, "--%s needs a whole number, not \"%s\"\n", name.c_str(), text.c_str());
  return std::nullopt;
}

std::optional<std::chrono::seconds> startTimeout(const Arguments& args) {
  auto text = args.value("start-timeout");
  if (!text) return std::chrono::seconds(20);
  auto value = integerArgument("start-timeout", *text);
  if (!value) return std::nullopt;
  if (*value <= 0) {
    std::fprintf(stderr, "--start-timeout needs a number of seconds above 0, not %d\n", *value);
    return std::nullopt;
  }
  return std::chrono::seconds(*value);
}

Arguments::Arguments(int argc, char** argv, std::string program, std::string usage,
                     const std::vector<std::string>& flags, const std::vector<std::string>& values)
    : program_(std::move(program)) {
  // Uses program_ because the program parameter has already been moved from.
  platform::CommandLineSpec spec{program_, std::move(usage), {}, platform::OperandPlacement::Anywhere};
  for (const auto& f : flags) spec.options.push_back({"--" + f, platform::OptionValue::None});
  for (const auto& v : values) spec.options.push_back({"--" + v, platform::OptionValue::Required});
  auto outcome = platform::parseCommandLine(spec, argc, argv);
  exit_ = outcome.exitStatus;
  line_ = std::move(outcome.line);
  if (exit_) return;
  // The check below compares all operands with those after "--". For "x -- a b" that is 3 against
  // 2, so "x" is reported as unexpected.
  rest_ = line_.operandsAfterEnd();
  // Everything a peer passes on comes after "--"; an operand before it is a
  // mistake, not something to pass on.
  if (line_.operands().size() > rest_.size())
    exit_ = usageError("unexpected argument '" + line_.operands()[0] + "'");
}

// Callers give option names without the leading dashes, here and in value(), just as in the
// constructor's lists.
bool Arguments::flag(const std::string& name) const { return line_.has("--" + name); }

std::optional<std::string> Arguments::value(const std::string& name) const {
  return line_.value("--" + name);
}

int Arguments::usageError(const std::string& why) const { return platform::usageError(program_, why); }

}  // namespace peers
