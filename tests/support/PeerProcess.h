// End-to-end test support: a fresh machine (system root, runtime folder,
// transcript) per test, and the real programs started in it with their
// standard output read as JSON lines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

std::string appsFolder();
std::string appPath(const std::string& name);       // ".../HUB.app"
std::string executableOf(const std::string& name);  // ".../HUB.app/Contents/MacOS/HUB"

class PeerProcess {
 public:
  PeerProcess(const std::string& executable, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env);
  ~PeerProcess();
  PeerProcess(PeerProcess&&) = delete;

  pid_t pid() const { return pid_; }
  // The next JSON line of standard output, or nothing when the program ended
  // or time ran out.
  std::optional<nlohmann::json> nextLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The first line (from now on) that has key; skips the others.
  std::optional<nlohmann::json> lineWith(const std::string& key,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the end; the exit status, or nothing (and the program is
  // killed) when time ran out.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Every line printed so far and up to the end of the program.
  std::vector<nlohmann::json> remainingLines();
  void kill();

 private:
  bool readMore(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

class Machine {
 public:
  Machine();
  ~Machine();
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path real(const std::string& logical) const;
  // Writes a file at a logical path.
  void write(const std::string& logical, const std::string& text) const;
  std::map<std::string, std::string> env(const std::vector<std::string>& answers = {}) const;
  std::vector<nlohmann::json> transcript() const;
  std::vector<nlohmann::json> transcriptOf(const std::string& kind) const;
  std::string runtime() const { return (dir_ / "run").string(); }

 private:
  std::filesystem::path dir_;
};

// An install list with one item, at a logical path.
void writeInstallList(const Machine& machine, const std::string& logical);

}  // namespace testsupport
