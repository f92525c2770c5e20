/*
 * Starts a program with its standard output on a pipe, turns what it prints into JSON values, and
 * builds the temporary folder that such a program is given as its system root. Output flows from
 * the pipe into buffer_, and nextLine cuts whole lines off it; lineWith and remainingLines loop
 * over nextLine, so a line that one of them takes is gone for the others. Once status_ is set,
 * neither wait nor kill touches the process id again. Machine supplies the environment and reads
 * back the transcript.
 */
#include "tests/support/PeerProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string appsFolder() { return std::string(OSTRAND_BINARY_DIR) + "/apps"; }
std::string appPath(const std::string& name) { return appsFolder() + "/" + name + ".app"; }
std::string executableOf(const std::string& name) { return appPath(name) + "/Contents/MacOS/" + name; }

// The child gets this process's environment with env laid over it. If the pipe or the start fails,
// pid_ is -1 and kill() does nothing.
PeerProcess::PeerProcess(const std::string& executable, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) all[k] = v;
  // Both string vectors are complete before pointers are taken from them, because a push_back that
  // reallocates would leave earlier pointers dangling.
  std::vector<std::string> env_storage;
  for (const auto& [k, v] : all) env_storage.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_storage{executable};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  if (int err = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
      err != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", executable.c_str(), std::strerror(err));
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // While this end stays open here, the pipe never reports end of file, and a reader would wait
  // out its time after the program had ended.
  close(fds[1]);
  out_ = fds[0];
}

PeerProcess::~PeerProcess() {
  kill();
  if (out_ >= 0) close(out_);
}

void PeerProcess::kill() {
  // Once wait has collected the program, its id may belong to another process, so status_ guards
  // the signal. The waitpid below keeps the killed program from staying a zombie.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    status_ = -1;
  }
}

// Gives false alike for time out, end of output and a read error.
bool PeerProcess::readMore(std::chrono::milliseconds timeout) {
  pollfd p{out_, POLLIN, 0};
  int ready = 0;
  auto until = Clock::now() + timeout;
  do {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // A negative time would make poll wait for ever, so a deadline that has passed becomes 0.
    ready = poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0)));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  char buf[4096];
  ssize_t n = 0;
  do {
    n = read(out_, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<size_t>(n));
  return true;
}

std::optional<nlohmann::json> PeerProcess::nextLine(std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  for (;;) {
    // Buffered lines come first, even when no time is left. With {"a":1}, a newline and {"b" in
    // the buffer, the object is returned and {"b" stays for the rest of its line.
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      auto json = nlohmann::json::parse(line, nullptr, false);
      if (!json.is_discarded()) return json;
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || !readMore(left)) return std::nullopt;
  }
}

std::optional<nlohmann::json> PeerProcess::lineWith(const std::string& key,
                                                    std::chrono::milliseconds timeout) {
  // One deadline covers all skipped lines, so steady output without the key cannot stretch the
  // wait.
  auto until = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = nextLine(left);
    if (!line) return std::nullopt;
    if (line->contains(key)) return line;
  }
}

std::optional<int> PeerProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      // A death by signal is given as shells do it: SIGKILL, number 9, becomes 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "process %d did not end in time; killed\n", static_cast<int>(pid_));
  // kill() records -1, so a later wait gives -1 and not nothing.
  kill();
  return std::nullopt;
}

std::vector<nlohmann::json> PeerProcess::remainingLines() {
  // Each call gets a fresh 10 seconds, so a long run is read to its end unless it goes that long
  // without a JSON line.
  std::vector<nlohmann::json> out;
  while (auto line = nextLine(std::chrono::seconds(10))) out.push_back(*line);
  return out;
}

Machine::Machine() {
  // The runtime folder below holds the event sockets.
  dir_ = makeShortTempDir("ostrand-e2e-");
  fs::create_directories(dir_ / "root/Volumes/Disc");
  fs::create_directories(dir_ / "run");
}

Machine::~Machine() {
  // What the user saw is the first thing to look at when a test failed.
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "transcript of %s:\n", dir_.c_str());
    for (const auto& line : transcript()) std::fprintf(stderr, "  %s\n", line.dump().c_str());
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// The leading slash has to go, since appending an absolute path would replace dir_ altogether:
// "/Users/a" becomes root/Users/a under dir_. An empty logical makes substr throw.
fs::path Machine::real(const std::string& logical) const { return dir_ / "root" / logical.substr(1); }

void Machine::write(const std::string& logical, const std::string& text) const {
  fs::create_directories(real(logical).parent_path());
  std::ofstream(real(logical)) << text;
}

std::map<std::string, std::string> Machine::env(const std::vector<std::string>& answers) const {
  return {{"OSTRAND_ROOT", (dir_ / "root").string()},
          {"XDG_RUNTIME_DIR", runtime()},
          {"OSTRAND_UI", "headless"},
          {"OSTRAND_AUTH", "grant"},
          {"OSTRAND_TRANSCRIPT", (dir_ / "transcript.jsonl").string()},
          {"OSTRAND_ANSWERS", nlohmann::json(answers).dump()},
          {"HOME", "/Users/tester"}};
}

std::vector<nlohmann::json> Machine::transcript() const {
  return readTranscript((dir_ / "transcript.jsonl").string());
}

std::vector<nlohmann::json> Machine::transcriptOf(const std::string& kind) const {
  return readTranscriptOf((dir_ / "transcript.jsonl").string(), kind);
}

void writeInstallList(const Machine& machine, const std::string& logical) {
  machine.write(logical,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>0</key><dict>"
                "<key>ItemName</key><string>Viewer</string></dict></dict></plist>\n");
}

}  // namespace testsupport
