// Whole runs: the real installer started by the real parent installer,
// headless, in a machine of its own per test; the records it leaves are read
// back from disk (the auto-update log also with the aulog tool).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Prj/records/AULogXML.h"
#include "Prj/records/AU_CipherData.h"
#include "platform/foundation/Discard.h"
#include "platform/foundation/Plist.h"
#include "platform/workspace/Alias.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RunSupport.h"
#include "tests/support/StubTools.h"
#include "tests/support/Transcript.h"

namespace ostrand::testing {

using namespace testsupport;
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::PlistValue;

// Starts the parent installer as a separate process on a made-up disc and checks the installer
// log, the auto-update log, the dialogs and the rows of results. A test may seed the logs first;
// run then builds the disc, waits for the end and collects the outcome, and later runs in the same
// test meet the records of earlier ones. The enciphered auto-update log is written by a helper
// here and read both through the class and through the command-line tool. The last test starts two
// installers itself, because run handles one at a time.
constexpr const char* kInstallerLog = "/Library/Preferences/com.korvid.ic_installer.plist";
constexpr const char* kAULog = "/Library/Preferences/com.korvid.ic_autoupdatelog.dat";
constexpr const char* kPassphrase = "Perun_Dox_WQ_Fiva_Lembra";

// The signature is "Kv" plus the first two letters of the name, so "Viewer" gives "KvVi" and
// "Editor" gives "KvEd"; these are the values later looked for in the installer log.
json viewer(const std::string& name = "Viewer", json extra = json::object()) {
  json item = {{"ItemName", name},
               {"Signature", "Kv" + name.substr(0, 2)},
               {"numberWithMainAppInstall", "1"},
               {"SearchPath", "/Applications/Korvid Utilities/" + name + ".app"},
               {"Copy Destination Folder", "/Applications/Korvid Utilities"},
               {"Install Files Folder", "/Files/" + name},
               {"Path", "Items/" + name + ".plist"},
               {"RecordAliasHandle", {{name, "/Applications/Korvid Utilities/" + name + ".app"}}}};
  // The merge is by top-level key: a key in extra replaces the whole value that stood there,
  // nested objects included.
  item.update(extra);
  return {
      {"item", item},
      {"installFiles", {{name + " ReadMe.txt", "read me"}}},
      {"archive", {{"version", "2.4.1"}, {"entries", {{name + ".app/Contents/Info.plist", "<plist/>"}}}}}};
}

class RecordsEndToEnd : public ::testing::Test {
 protected:
  // Runs one disc to its end in the test's machine. The area and the zep flag end up in the
  // installer log, so tests vary them; the country is the same for each call.
  RunOutcome run(json disc, const std::string& area = "Europe", int zep = 0) {
    makeDiscIn(machine, disc);
    std::vector<std::string> args = {
        "--installer", appPath("Ostrand"),  "--list",    kListPath, "--area", area,
        "--zep",       std::to_string(zep), "--country", "3",       "--wait"};
    PeerProcess hub(executableOf("HUB"), args, runEnvironment(machine, {}, {}));
    platform::discard(hub.remainingLines(), "read to the end so the hub never blocks on a full pipe");
    auto status = hub.wait(std::chrono::seconds(60));
    // Read after the wait, when the processes have finished writing. If the hub did not end in
    // time, the status becomes -2, whatever the transcript says.
    RunOutcome outcome = outcomeOf(machine);
    if (!status) outcome.status = -2;
    // Removed so that a second run in the same machine does not report the dialogs and rows of
    // this one again.
    fs::remove(machine.dir() / "transcript.jsonl");
    return outcome;
  }
  // Accepts a null pointer or a value that is not data and gives nothing, so the result of a
  // lookup can be passed straight in. The root is set because the alias is resolved in this
  // process and must be followed inside the machine.
  std::optional<std::string> resolve(const PlistValue* alias) {
    testsupport::ScopedEnv root("OSTRAND_ROOT", (machine.dir() / "root").string());
    if (!alias || !alias->data()) return std::nullopt;
    return platform::resolveAliasData(*alias->data());
  }
  PlistValue installerLog() {
    auto log = platform::readPlistFile(machine.real(kInstallerLog).string());
    // If the log cannot be read, the result is a string and not a dictionary, and its text shows
    // up in a failed comparison.
    return log ? *log : PlistValue("<no installer log>");
  }
  void writeInstallerLog(const PlistValue& log) {
    fs::create_directories(machine.real("/Library/Preferences"));
    ASSERT_TRUE(platform::writePlistFile(machine.real(kInstallerLog).string(), log).ok());
  }
  // Puts a log in place that the installer can decipher, as it uses the same passphrase. The
  // stream is a temporary and closes at the end of its statement, so the file is complete on
  // return.
  void writeEnciphered(const std::string& text) {
    testsupport::ScopedEnv pass("AULOG_PASSPHRASE", kPassphrase);
    auto data = AU_CipherData::initWithPlaintext(text);
    ASSERT_TRUE(data && data->ciphertext());
    fs::create_directories(machine.real("/Library/Preferences"));
    std::ofstream(machine.real(kAULog), std::ios::binary)
        .write(reinterpret_cast<const char*>(data->ciphertext()->data()),
               static_cast<std::streamsize>(data->ciphertext()->size()));
  }
  // The aulog tool with the installer's bundle, outside any passphrase of
  // the environment: its exit status and what it printed (both streams).
  std::pair<int, std::string> aulog(const std::string& arguments,
                                    const std::string& bundle = appPath("Ostrand")) {
    // The variable is removed from the tool's environment, so a passphrase can reach it only by
    // way of the bundle named here. The paths are quoted for the shell, but the arguments are
    // pasted in as they are, so callers quote their own.
    std::string command = std::string("env -u AULOG_PASSPHRASE OSTRAND_ROOT='") +
                          (machine.dir() / "root").string() + "' '" + AULOG_PROGRAM + "' --bundle '" +
                          bundle + "' " + arguments + " 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int status = ::pclose(pipe);
    // pclose returns a wait status, which has to be unpacked. A tool ended by a signal gives -1,
    // which no normal exit can produce.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  std::pair<int, std::string> aulogShow() { return aulog("show"); }
  static std::vector<std::string> dialogTexts(const RunOutcome& outcome) {
    std::vector<std::string> texts;
    // A dialog without text still adds an empty string, so the size of the result equals the
    // number of dialogs.
    for (const json& d : outcome.dialogs) texts.push_back(d.value("text", ""));
    return texts;
  }
  // The file that lets a run save the auto-update log. An item's SupportAutoUpdate is not enough
  // without it, so tests of that log add this to the disc's files.
  static json acceptsAULog() {
    return {{"/Users/Shared/Install/ACCInstall.plist",
             "<plist version=\"1.0\"><dict><key>IsWriteToAULog</key><true/></dict></plist>"}};
  }
  Machine machine;
};

TEST_F(RecordsEndToEnd, ARunThatInstallsRecordsItsItemAndTheChoices) {
  // The seed holds a key the installer does not set, which must survive the rewrite, and a false
  // ZePSupport, which this run with the service must turn to true.
  writeInstallerLog(PlistValue(PlistValue::Dict{{"Vendor key", "kept"}, {"ZePSupport", false}}));
  RunOutcome outcome = run(disc({viewer()}), "Oceania", 1);
  ASSERT_EQ(outcome.status, 0);
  ASSERT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Installed"}}));
  PlistValue log = installerLog();
  EXPECT_EQ(*log.get("Korvid Utilities"), PlistValue(PlistValue::Array{"KvVi"}));
  // The outer key is checked before the inner lookup, so a missing ApplicationPath gives a null
  // alias and a failed comparison, not a crash.
  const PlistValue* alias = log.get("ApplicationPath") ? log.get("ApplicationPath")->get("Viewer") : nullptr;
  EXPECT_EQ(resolve(alias), "/Applications/Korvid Utilities/Viewer.app");
  EXPECT_EQ(log.get("ZEP_INSTALL")->boolean(), true);
  // The area is recorded twice, as a number and by name: "Oceania" gives 5 and "America" gives 1
  // in a later test, while an unknown name gives 0.
  EXPECT_EQ(log.get("AREACODE")->integer(), 5);
  EXPECT_EQ(log.stringFor("Region"), "Oceania");
  EXPECT_EQ(log.get("ZePSupport")->boolean(), true);
  EXPECT_EQ(log.stringFor("Vendor key"), "kept");
  // The item does not declare SupportCCL and the disc has no ZEP.plist, so none of the online
  // service's keys may appear.
  EXPECT_FALSE(log.get("CCLInfo"));
  EXPECT_FALSE(log.get("Region_forCCL"));
  EXPECT_FALSE(fs::exists(machine.real(kAULog))) << "without IsWriteToAULog the auto-update log is not saved";
}

TEST_F(RecordsEndToEnd, ARunThatInstallsNothingLeavesRegionAndZePSupport) {
  // Region and ZePSupport are seeded with values that differ from what this run is given, so it
  // shows if the run overwrites them.
  writeInstallerLog(PlistValue(PlistValue::Dict{{"Region", "Japan"}, {"ZePSupport", true}, {"AREACODE", 0}}));
  // Not waited for: the program's item counts as nothing installed, yet it is recorded.
  json launcher = {
      {"item",
       {{"ItemName", "Setup"}, {"Signature", "KvSu"}, {"LaunchMe", {{"LaunchPath", "/Setup/Setup.app"}}}}},
      {"launchMe", {{"seconds", 0.1}}}};
  RunOutcome outcome = run(disc({launcher}), "Atlantis", 0);
  ASSERT_EQ(outcome.status, 1);  // nothing installed
  ASSERT_EQ(outcome.rows,
            (std::vector<std::pair<std::string, std::string>>{{"Setup", "Nothing to install"}}));
  PlistValue log = installerLog();
  EXPECT_EQ(*log.get("Korvid Utilities"), PlistValue(PlistValue::Array{"KvSu"}));
  EXPECT_TRUE(log.get("ApplicationPath") && log.get("ApplicationPath")->isDict());
  // This key was not in the seed, so the run wrote it although nothing was installed. Region and
  // ZePSupport change only when something was, and therefore keep "Japan" and true.
  EXPECT_EQ(log.get("ZEP_INSTALL")->boolean(), false);
  EXPECT_EQ(log.get("AREACODE")->integer(), 0) << "an unknown area";
  EXPECT_EQ(log.stringFor("Region"), "Japan");
  EXPECT_EQ(log.get("ZePSupport")->boolean(), true);
}

TEST_F(RecordsEndToEnd, TwoRunsOfOneItemKeepItsSignatureOnceAndTheAliasCurrent) {
  writeInstallerLog(PlistValue(PlistValue::Dict{{"ZePSupport", true}}));
  // Both runs use the same machine, so the second finds the signature and the alias of the first
  // already recorded. It must add neither again, while the area follows the later run and ends as
  // "America".
  for (const char* area : {"Japan", "America"}) {
    RunOutcome outcome = run(disc({viewer()}), area, 0);
    ASSERT_EQ(outcome.status, 0) << area;
  }
  PlistValue log = installerLog();
  EXPECT_EQ(*log.get("Korvid Utilities"), PlistValue(PlistValue::Array{"KvVi"}));
  ASSERT_EQ(log.get("ApplicationPath")->count(), 1u);
  const PlistValue* alias = log.get("ApplicationPath")->get("Viewer");
  EXPECT_EQ(resolve(alias), "/Applications/Korvid Utilities/Viewer.app")
      << "the alias names the copy of the second run";
  EXPECT_EQ(log.get("AREACODE")->integer(), 1);
  EXPECT_EQ(log.stringFor("Region"), "America");
  EXPECT_EQ(log.get("ZePSupport")->boolean(), true)
      << "once true, never set back by a run without the service";
}

TEST_F(RecordsEndToEnd, TheOnlineServiceRegionAndCountryFromZepPlist) {
  // The item has to declare SupportCCL for its CCLInfo entry; the values themselves come from the
  // ZEP.plist added below.
  json description = disc({viewer("Viewer", {{"SupportApp", {{"SupportCCL", true}}}})});
  description["files"] = {{"/Users/Shared/Install/ZEP.plist",
                           "<plist version=\"1.0\"><dict><key>Region_forCCL</key><string>EU</string>"
                           "<key>Country_forCCL</key><string>DE</string></dict></plist>"}};
  RunOutcome outcome = run(description, "Europe", 1);
  ASSERT_EQ(outcome.status, 0);
  PlistValue log = installerLog();
  EXPECT_EQ(log.stringFor("Region_forCCL"), "EU");
  EXPECT_EQ(log.stringFor("Country_forCCL"), "DE");
  const PlistValue* ccl = log.get("CCLInfo");
  ASSERT_TRUE(ccl);
  // The same region and country are recorded a second time under the item's name, beside the pair
  // at the top level of the log.
  EXPECT_EQ(*ccl, PlistValue(PlistValue::Dict{
                      {"Viewer", PlistValue::Dict{{"Region_forCCL", "EU"}, {"Country_forCCL", "DE"}}}}));
}

TEST_F(RecordsEndToEnd, TheAutoUpdateLogHoldsTheItemsThatSupportIt) {
  // Both items are installed but only Viewer declares SupportAutoUpdate. Editor's absence from the
  // log is then due to the missing flag and not to a failed install.
  json description = disc({viewer("Viewer", {{"SupportApp", {{"SupportAutoUpdate", true}}},
                                             {"DisplayName", {{"English", "Korvid Viewer"}}}}),
                           viewer("Editor")});
  description["files"] = acceptsAULog();
  RunOutcome outcome = run(description, "Asia", 0);
  ASSERT_EQ(outcome.status, 0);
  ASSERT_EQ(outcome.rows.size(), 2u);
  // The message is evaluated only when the check fails, which means there is at least one dialog,
  // so front() is not called on an empty list.
  EXPECT_TRUE(outcome.dialogs.empty()) << outcome.dialogs.front().dump();

  auto [status, shown] = aulogShow();
  ASSERT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("<AppName>Viewer</AppName>"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Editor"), std::string::npos) << shown;

  testsupport::ScopedEnv root("OSTRAND_ROOT", (machine.dir() / "root").string());
  testsupport::ScopedEnv pass("AULOG_PASSPHRASE", kPassphrase);
  // Reads the log a second time through the class, which needs the root and the passphrase set
  // above in this process. The tool before it got its own passphrase from the bundle.
  AULogXML log;
  ASSERT_EQ(log.loadFromFile(), 1);
  platform::XmlElement entry = log.getAppLocalNode("Viewer");
  ASSERT_TRUE(entry);
  // The path recorded is the folder the application was copied to, not the application itself.
  EXPECT_EQ(entry.childText("FullPath"), "/Applications/Korvid Utilities");
  EXPECT_EQ(entry.firstChild("Version").attribute("Type"), "Application");
  // The number comes from the version in the disc's archive description, as the item itself
  // carries none.
  EXPECT_EQ(entry.childText("Version"), "2.4.1");
  EXPECT_EQ(entry.firstChild("Region").attribute("Region"), "Asia");
  EXPECT_EQ(entry.firstChild("ZePOnly").attribute("Support"), "N");
  EXPECT_EQ(entry.firstChild("Lang").attribute("Code"), "All");
  EXPECT_EQ(entry.firstChild("DisplayNames").childText("DisplayName"), "Korvid Viewer");
  EXPECT_FALSE(log.getAppLocalNode("Editor"));
  EXPECT_EQ(fs::status(machine.real(kAULog)).permissions() & fs::perms::all, fs::perms(0775));
}

TEST_F(RecordsEndToEnd, AnAutoUpdateLogOfAnotherRootOrTamperedStopsTheRunWith21) {
  // The three kinds fail at different points. The one with another root deciphers correctly and is
  // refused for its content, while the tampered and the truncated ones do not decipher at all.
  // Each round writes a good log first, so the damage does not add up.
  for (const char* damage : {"root", "tampered", "truncated"}) {
    writeEnciphered(
        "<?xml version=\"1.0\"?><AppLocalList><AppLocal><AppName>Kept</AppName></AppLocal></AppLocalList>");
    if (std::string(damage) == "root") writeEnciphered("<?xml version=\"1.0\"?><SomethingElse/>");
    auto bytes = platform::readFile(machine.real(kAULog).string());
    ASSERT_TRUE(bytes.ok());
    // One flipped bit must be enough for the whole log to be refused, and so must one byte missing
    // at the end.
    if (std::string(damage) == "tampered") (*bytes)[40] ^= 0x04;
    if (std::string(damage) == "truncated") bytes->resize(bytes->size() - 1);
    std::ofstream(machine.real(kAULog), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));

    json description = disc({viewer("Viewer", {{"SupportApp", {{"SupportAutoUpdate", true}}}})});
    description["files"] = acceptsAULog();
    RunOutcome outcome = run(description);
    auto texts = dialogTexts(outcome);
    // Exactly one dialog: the run reports the log once and stops before it installs.
    ASSERT_EQ(texts.size(), 1u) << damage;
    EXPECT_NE(texts[0].find("21"), std::string::npos) << damage << ": " << texts[0];
    EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Viewer.app")))
        << damage << ": nothing is installed";
    for (const auto& [name, result] : outcome.rows) EXPECT_NE(result, "Installed") << damage;
    // Compared with the damaged bytes, not the good ones: the installer must neither repair nor
    // replace a log it cannot use.
    EXPECT_EQ(platform::readFile(machine.real(kAULog).string()).value(), *bytes)
        << damage << ": left as it was";
    auto [status, shown] = aulogShow();
    EXPECT_EQ(status, 1) << damage << ": " << shown;
    // The tool exits with 1 in each case but gives different reasons. For a wrong root it names
    // the root it found, as the text was readable.
    EXPECT_NE(shown.find(std::string(damage) == "root" ? "SomethingElse" : "does not decipher"),
              std::string::npos)
        << damage << ": " << shown;
  }
}

TEST_F(RecordsEndToEnd, AnAutoUpdateLogThatCannotBePutInPlaceShows22) {
  // A folder stands where the log belongs.
  fs::create_directories(machine.real(kAULog) / "inside");
  json description = disc({viewer("Viewer", {{"SupportApp", {{"SupportAutoUpdate", true}}}})});
  description["files"] = acceptsAULog();
  RunOutcome outcome = run(description);
  // Error 22 comes when the log is saved, after the item has been installed, so the item still
  // counts as installed. Error 21 in the test before comes early enough to prevent the install.
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Installed"}}));
  auto texts = dialogTexts(outcome);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("22"), std::string::npos) << texts[0];
  EXPECT_TRUE(fs::is_directory(machine.real(kAULog) / "inside"));
  EXPECT_EQ(*installerLog().get("Korvid Utilities"), PlistValue(PlistValue::Array{"KvVi"}))
      << "the installer log is written all the same";
}

TEST_F(RecordsEndToEnd, TheAulogToolEnciphersDeciphersAndSaysWhy) {
  const std::string dir = machine.dir().string();
  // The temporary stream closes at the end of the statement, so the tool finds the whole file.
  std::ofstream(dir + "/doc.xml") << "<AppLocalList/>\n";
  EXPECT_EQ(aulog("encipher '" + dir + "/doc.xml' '" + dir + "/doc.dat'").first, 0);
  EXPECT_EQ(aulog("decipher '" + dir + "/doc.dat' '" + dir + "/back.xml'").first, 0);
  EXPECT_EQ(platform::readTextFile(dir + "/back.xml").value(), "<AppLocalList/>\n");
  auto [shown, text] = aulog("show '" + dir + "/doc.dat'");
  EXPECT_EQ(shown, 0) << text;
  EXPECT_EQ(text, "<AppLocalList/>\n");

  // With no such bundle and the variable removed from the environment, the tool has no source for
  // the passphrase. It must say so, and its message must not contain the passphrase.
  auto [missing, why] = aulog("show", dir + "/NoSuch.app");
  EXPECT_EQ(missing, 1);
  EXPECT_NE(why.find("AULOG_PASSPHRASE is not set"), std::string::npos) << why;
  EXPECT_EQ(why.find(kPassphrase), std::string::npos);
  // The plain document is 16 bytes long, which is already less than an enciphered file can be, so
  // the tool refuses it for its length.
  auto [plain, plainWhy] = aulog("show '" + dir + "/doc.xml'");
  EXPECT_EQ(plain, 1);
  EXPECT_NE(plainWhy.find("too short"), std::string::npos) << plainWhy;
  // An unknown command exits with 2, which keeps a wrong call apart from a file that cannot be
  // handled, which gives 1.
  EXPECT_EQ(aulog("frobnicate").first, 2);
}

// Two parent installers at once in one system root, each installing an
// application of its own disc: they take turns with the records, so the
// installer log ends with both; one that cannot get them in time installs
// nothing, says why and ends with a failure status.
TEST_F(RecordsEndToEnd, TwoRunsAtOnceKeepBothEntriesOrTheLateOneIsRefused) {
  // The volume name gives each disc its own mount path and install list, so two discs can exist in
  // one machine.
  auto discOf = [](const std::string& volume, const std::string& name) {
    json d = disc({viewer(name)});
    d["disc"] = "/Volumes/" + volume;
    d["list"] = "/Users/Shared/" + volume + "/InstallList.plist";
    return d;
  };
  makeDiscIn(machine, discOf("A", "Viewer"));
  makeDiscIn(machine, discOf("B", "Editor"));
  auto start = [&](const std::string& volume, const std::string& timeout) {
    // Each run talks to its own parent installer only.
    const fs::path runtime = machine.dir() / ("run-" + volume);
    fs::create_directories(runtime);
    // XDG_RUNTIME_DIR is meant to be open to its owner alone.
    fs::permissions(runtime, fs::perms::owner_all);
    std::vector<std::string> args = {"--installer", appPath("Ostrand"),
                                     "--list",      "/Users/Shared/" + volume + "/InstallList.plist",
                                     "--area",      "Europe",
                                     "--zep",       "0",
                                     "--country",   "3",
                                     "--wait"};
    auto env = runEnvironment(machine, {},
                              {{"OSTRAND_RECORDS_LOCK_TIMEOUT", timeout},
                               {"XDG_RUNTIME_DIR", runtime.string()},
                               {"OSTRAND_TRANSCRIPT", (runtime / "transcript.jsonl").string()}});
    return std::make_unique<PeerProcess>(executableOf("HUB"), args, env);
  };
  auto transcriptOf = [&](const std::string& volume) {
    return readTranscript((machine.dir() / ("run-" + volume) / "transcript.jsonl").string());
  };
  const std::string lockFile = machine.real("/Library/Preferences/com.korvid.ic_records.lock").string();
  // Nothing has written to this machine yet, and open creates the lock file but not the folders
  // above it.
  fs::create_directories(machine.real("/Library/Preferences"));
  // O_CLOEXEC keeps the started installers from inheriting the descriptor; a copy held by one of
  // them would keep the lock after it is closed here.
  int held = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  auto refused = start("A", "1");
  // The lock is held throughout this run and its timeout is short, so it must give up. Its status,
  // 75, differs from the 1 of a run that installed nothing.
  EXPECT_EQ(refused->wait(std::chrono::seconds(60)), 75);
  bool told = false;
  for (const json& line : transcriptOf("A")) {
    if (line.value("kind", "") == "dialog" && line.value("text", "").find("(Error 23)") != std::string::npos)
      told = true;
  }
  EXPECT_TRUE(told) << "the refusal is shown with its number";
  EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Viewer.app")));
  // This test did not seed an installer log, so its absence shows that the refused run wrote no
  // records.
  EXPECT_FALSE(fs::exists(machine.real(kInstallerLog)));

  // Clears the refused run's runtime folder and transcript; start creates the folder again for the
  // next run of A.
  fs::remove_all(machine.dir() / "run-A");
  // Both start while the lock is still held here, so they have to queue for it, and the long
  // timeouts leave room for the one that gets it last.
  auto first = start("A", "60");
  auto second = start("B", "60");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::close(held);
  EXPECT_EQ(first->wait(std::chrono::seconds(90)), 0);
  EXPECT_EQ(second->wait(std::chrono::seconds(90)), 0);
  PlistValue log = installerLog();
  const PlistValue* signatures = log.get("Korvid Utilities");
  ASSERT_TRUE(signatures && signatures->array()) << "no signatures";
  std::vector<std::string> names;
  // An element that is not a string becomes an empty name, which makes the comparison fail without
  // dereferencing null.
  for (const PlistValue& v : *signatures->array()) names.push_back(v.string() ? *v.string() : "");
  // Which run gets the lock first is open and the signatures are stored in that order, so they are
  // sorted; "KvEd" then comes before "KvVi".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KvEd", "KvVi"}));
  ASSERT_TRUE(log.get("ApplicationPath"));
  // Both aliases must be there as well: a run that had loaded the log before its turn would have
  // written it back without the other's entry.
  EXPECT_TRUE(log.get("ApplicationPath")->get("Viewer"));
  EXPECT_TRUE(log.get("ApplicationPath")->get("Editor"));
}

}  // namespace
}  // namespace ostrand::testing
