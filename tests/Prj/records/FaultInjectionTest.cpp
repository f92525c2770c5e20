// Kills a writer with SIGKILL at random moments while it replaces a record
// file over and over; after every kill the file must be the complete old or
// the complete new content, and parse (and decipher). The count per kind is
// the setting RECORDS_KILL_COUNT (200 by default; 1,000 by hand).
//
// The moments are spread over twice the time one uncut write takes, measured
// here and now: a fixed window fits one machine's speed, and on a slow or
// loaded one every kill came before (or after) the first write ended, so one
// of the two outcomes was never seen.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "Prj/records/AU_CipherData.h"
#include "Prj/records/UnInstallLogXML.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Xml.h"
#include "tests/Prj/records/RecordsFixture.h"

namespace recordstest {
namespace {

namespace fs = std::filesystem;
using platform::PlistValue;

struct Kind {
  const char* name;
  const char* path;  // the record, logical
};

const Kind kKinds[] = {
    {"installer-log", "/Library/Preferences/com.korvid.ic_installer.plist"},
    {"installer-log-admin", "/Library/Preferences/com.korvid.ic_installer.plist"},
    {"aulog", "/Library/Preferences/com.korvid.ic_autoupdatelog.dat"},
    {"app-uninstall-log", "/Applications/Korvid Utilities/Viewer__for__Editor.UnInstallLog.plist"},
    {"uninstall-list",
     "/Library/Application Support/Korvid_Inc_IC/Trellis/com.korvid.ic_uninstall_loglist.xml"},
};

using Clock = std::chrono::steady_clock;
enum class Seen { Old, New, Neither };

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

std::string plistText(const PlistValue& value) {
  auto text = platform::toXmlPlist(value);
  return text ? *text : std::string();
}

// A content of some size, so that a write takes more than one system call's
// worth of time to reach the disk.
PlistValue installerLog(int n) {
  PlistValue log(PlistValue::Dict{{"AREACODE", n}, {"Unknown key", "kept"}});
  PlistValue::Array signatures;
  for (int i = 0; i < 2000; ++i) signatures.emplace_back("Sig" + std::to_string(i * n));
  log.set("Korvid Utilities", PlistValue(std::move(signatures)));
  return log;
}

std::string auDocument(int n) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AppLocalList>\n";
  for (int i = 0; i < 300 * n; ++i)
    doc += "  <AppLocal><AppName>App" + std::to_string(i) + "</AppName></AppLocal>\n";
  return doc + "</AppLocalList>\n";
}

std::vector<std::string> listNames(const std::string& text) {
  std::vector<std::string> names;
  auto doc = platform::XmlDocument::parse(text);
  if (!doc) return {"<does not parse>"};
  for (const auto& e : doc->root().children()) names.push_back(e.attribute("AppName").value_or("?"));
  return names;
}

class FaultInjection : public RecordsFixture, public ::testing::WithParamInterface<Kind> {
 protected:
  // Starts the writer in a process group of its own and waits for its
  // signal; the pid, or -1.
  pid_t startWriter(const std::string& kind, const std::string& a, const std::string& b) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::dup2(fds[1], STDOUT_FILENO);
      ::execl(RECORD_WRITER, RECORD_WRITER, kind.c_str(), a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid > 0) ::setpgid(pid, pid);
    pollfd p{fds[0], POLLIN, 0};
    char byte = 0;
    bool started = pid > 0 && ::poll(&p, 1, 20000) == 1 && ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
    if (!started && pid > 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    return pid;
  }
};

TEST_P(FaultInjection, EveryKillLeavesTheOldOrTheNewFileWhole) {
  const Kind& kind = GetParam();
  const int count = static_cast<int>(std::strtol(
      std::getenv("RECORDS_KILL_COUNT") ? std::getenv("RECORDS_KILL_COUNT") : "200", nullptr, 10));
  testsupport::ScopedEnv auth("OSTRAND_AUTH", "grant");
  testsupport::ScopedEnv tools("OSTRAND_TOOLS",
                               std::string(OSTRAND_BINARY_DIR) + "/tools/run-privileged/ToolTable.plist");

  // The two contents, each checked once to parse (and decipher).
  std::string oldText;
  std::string newText;
  const std::string name = kind.name;
  if (name == "installer-log" || name == "installer-log-admin") {
    oldText = plistText(installerLog(1));
    newText = plistText(installerLog(2));
  } else if (name == "aulog") {
    auto a = ostrand::AU_CipherData::initWithPlaintext(auDocument(1));
    auto b = ostrand::AU_CipherData::initWithPlaintext(auDocument(2));
    auto aBytes = a ? a->ciphertext() : std::nullopt;
    auto bBytes = b ? b->ciphertext() : std::nullopt;
    ASSERT_TRUE(aBytes && bBytes);
    oldText.assign(aBytes->begin(), aBytes->end());
    newText.assign(bBytes->begin(), bBytes->end());
    for (const std::string* c : {&oldText, &newText}) {
      auto back = ostrand::AU_CipherData::initWithCiphertext(platform::Bytes(c->begin(), c->end()));
      ASSERT_TRUE(back && back->plaintext());
      auto doc = platform::XmlDocument::parse(*back->plaintext());
      ASSERT_TRUE(doc.ok() && doc->root().name() == "AppLocalList");
    }
  } else if (name == "app-uninstall-log") {
    oldText = plistText(PlistValue(PlistValue::Dict{{"Target", "/Applications/Korvid Utilities"},
                                                    {"Installed", PlistValue::Array{"Old.bundle"}}}));
    newText = plistText(PlistValue(PlistValue::Dict{{"Target", "/Applications/Korvid Utilities"},
                                                    {"Installed", PlistValue::Array{"New.bundle", "More"}}}));
  } else {
    oldText = "x";
    newText = "x y";
  }
  write("/Users/Shared/a", oldText);
  write("/Users/Shared/b", newText);
  if (name == "uninstall-list") {
    fs::create_directories(real("/Library/Application Support/Korvid_Inc_IC/Trellis"));
    ASSERT_TRUE(ostrand::UnInstallLogXML().additionalUpdate("x", "/Applications/x/x.UnInstallLog.plist"));
  } else {
    write(kind.path, oldText);
  }
  // Every writer starts from the old record, so a kill's outcome tells
  // whether the first write had ended.
  auto oldRecord = platform::readTextFile(real(kind.path));
  ASSERT_TRUE(oldRecord.ok()) << oldRecord.error();
  auto seen = [&](const std::string& text) {
    if (name == "uninstall-list") {
      // The order of the entries is the writer's, not the kill's.
      std::vector<std::string> names = listNames(text);
      std::sort(names.begin(), names.end());
      if (names == std::vector<std::string>{"x"}) return Seen::Old;
      if (names == std::vector<std::string>{"x", "y"}) return Seen::New;
      return Seen::Neither;
    }
    return text == oldText ? Seen::Old : text == newText ? Seen::New : Seen::Neither;
  };
  auto stop = [](pid_t writer) {
    ::kill(-writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    return status;
  };
  // How long the first write takes from the writer's signal, uncut: the
  // median of three.
  auto measureWrite = [&]() -> std::optional<Clock::duration> {
    std::vector<Clock::duration> took;
    for (int i = 0; i < 3; ++i) {
      write(kind.path, *oldRecord);
      pid_t writer = startWriter(name, real("/Users/Shared/a"), real("/Users/Shared/b"));
      if (writer <= 0) return std::nullopt;
      const auto start = Clock::now();
      for (;;) {
        auto now = platform::readTextFile(real(kind.path));
        if (now.ok() && seen(*now) == Seen::New) break;
        if (Clock::now() - start > std::chrono::seconds(60)) {
          stop(writer);
          return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      took.push_back(Clock::now() - start);
      stop(writer);
    }
    std::sort(took.begin(), took.end());
    return took[1];
  };

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  int sawOld = 0;
  int sawNew = 0;
  int stale = 0;
  int kills = 0;
  const bool needBoth = count >= 100;
  const int bound = needBoth ? 10 * count : count;
  Clock::duration window{};
  const fs::path folder = fs::path(real(kind.path)).parent_path();
  // Past the count, go on (up to the bound) until both outcomes were seen;
  // the window is measured again every few kills while one is missing, as the
  // machine's load changes.
  for (; kills < count || (needBoth && (sawOld == 0 || sawNew == 0) && kills < bound); ++kills) {
    if (kills == 0 || (kills % 25 == 0 && (sawOld == 0 || sawNew == 0))) {
      auto took = measureWrite();
      ASSERT_TRUE(took) << "no uncut write ended within a minute";
      window = 2 * *took;
    }
    write(kind.path, *oldRecord);
    pid_t writer = startWriter(name, real("/Users/Shared/a"), real("/Users/Shared/b"));
    ASSERT_GT(writer, 0) << "the writer did not start (seed " << seed << ")";
    std::uniform_int_distribution<int64_t> delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(window).count());
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    int status = stop(writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself (status " << status << ")";

    auto now = platform::readTextFile(real(kind.path));
    ASSERT_TRUE(now.ok()) << "kill " << kills << " (seed " << seed
                          << "): the record is gone: " << now.error();
    Seen outcome = seen(*now);
    ASSERT_NE(outcome, Seen::Neither) << "kill " << kills << " (seed " << seed << "): " << now->size()
                                      << " bytes, neither old nor new: " << now->substr(0, 200);
    (outcome == Seen::Old ? sawOld : sawNew)++;
    // What a killed writer leaves is its own unfinished temporary file,
    // never the record.
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with(".") && entry.path() != fs::path(real(kind.path))) {
        ++stale;
        fs::remove(entry.path());
      }
    }
  }
  std::printf("%s: %d kills (seed %u, window %lld us): old %d, new %d, unfinished temporary files %d\n",
              kind.name, kills, seed,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(window).count()),
              sawOld, sawNew, stale);
  if (needBoth) {
    EXPECT_GT(sawNew, 0) << "no write completed before a kill";
    EXPECT_GT(sawOld, 0) << "no kill came before a write completed";
  }
}

INSTANTIATE_TEST_SUITE_P(Records, FaultInjection, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
}  // namespace recordstest
