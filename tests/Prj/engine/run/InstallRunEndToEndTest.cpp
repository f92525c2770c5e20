// Whole install runs: the real installer started by the real parent
// installer, headless, on discs made by the disc maker inside a machine of
// its own per test.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/foundation/Discard.h"
#include "platform/foundation/Plist.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RunSupport.h"
#include "tests/support/StubTools.h"

namespace ostrand::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Describes discs as JSON, lets the installer work through them in separate processes, and
// compares the result rows, dialogs and files it leaves. Most tests go through the fixture's run,
// which makes the disc and starts the parent in one step. Tests that change the disc afterwards,
// or run twice, call makeDiscIn first and then runHub, removing the old transcript between runs on
// one machine. The stop tests use stopWhen, which starts the parent itself so that it can send a
// signal in the middle of a step. Tests that alter the tool table give each case a machine of its
// own.
constexpr const char* kApps = "/Applications/Korvid Utilities";

class InstallRunEndToEnd : public ::testing::Test {
 protected:
  // Makes the disc, runs HUB with the installer and answers, and reads what
  // the user saw.
  RunOutcome run(json disc, const std::vector<std::string>& answers = {},
                 std::map<std::string, std::string> extraEnv = {}) {
    return runWithHub(machine, std::move(disc), answers, std::move(extraEnv));
  }
  // Runs within one test share this machine, so installed files and the transcript of an earlier
  // run are still there for the next unless the test removes them.
  Machine machine;
};

// The result is the number the launched program reports, and the touched file proves that it ran.
// As the tests show, 0 gives a failed item, 1 an installed one, 2 nothing to install, and 3 an
// installed one with a restart offered at the end.
json launcherItem(const std::string& name, int result, json extra = json::object()) {
  json item = {{"ItemName", name},
               {"LaunchMe", {{"LaunchPath", "/Setup/" + name + ".app"}, {"WaitUntilExit", "true"}}}};
  // The update replaces whole top-level entries: an extra LaunchMe would take the place of the
  // entire dictionary above, including its LaunchPath and WaitUntilExit, and not be merged into
  // it.
  item.update(extra);
  return {{"item", item}, {"launchMe", {{"result", result}, {"touch", "/Users/Shared/" + name + ".ran"}}}};
}

json pdfItem(const std::string& name) {
  return {{"item",
           {{"ItemName", name},
            {"numberWithMainAppInstall", "1"},
            {"SearchPath", "/Library/Documentation/Korvid/" + name + ".pdf"},
            {"PDFPath", "/Volumes/Sample/Manuals/" + name + ".pdf"},
            {"ShortcutName", {{"English", name + " Manual"}}}}},
          {"pdf", name}};
}

TEST_F(InstallRunEndToEnd, RegularPdfAndLauncherItemsWithTheirResults) {
  // Items with a parentSignature get no row of their own. That is why the seven items of this list
  // end in five rows.
  json subordinate = regularItem("ViewerPlugIn", {{"parentSignature", {"KvVw"}}});
  json afterNothing = regularItem("HelperPlugIn", {{"parentSignature", {"KvHp"}}});
  // This older copy, together with appExistsAtPath on the item, is what makes the Editor row read
  // Updated where Viewer reads Installed.
  machine.write("/Applications/Korvid Utilities/Editor.app/Contents/old", "old");
  fs::create_directories(machine.real("/Library/Documentation/Korvid"));
  RunOutcome outcome =
      run(disc({regularItem("Viewer"), subordinate, regularItem("Editor", {{"appExistsAtPath", "true"}}),
                pdfItem("Guide"), launcherItem("Setup", 2), launcherItem("Helper", 2), afterNothing}));
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.hubStatus, 0);
  // Setup and Helper both report 2, yet their rows differ. Setup stands alone and keeps "Nothing
  // to install", while Helper is followed by a subordinate item, whose installation turns the row
  // of its parent into "Updated".
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Installed"},
                                                                            {"Editor", "Updated"},
                                                                            {"Guide", "Installed"},
                                                                            {"Setup", "Nothing to install"},
                                                                            {"Helper", "Updated"}}));
  EXPECT_TRUE(outcome.dialogs.empty()) << outcome.dialogs.front().dump();
  EXPECT_TRUE(fs::exists(machine.real("/Applications/Korvid Utilities/Viewer.app/Contents/Info.plist")));
  EXPECT_TRUE(fs::exists(machine.real("/Applications/Korvid Utilities/Viewer ReadMe.txt")));
  EXPECT_TRUE(fs::exists(machine.real("/Applications/Korvid Utilities/ViewerPlugIn.app")));
  EXPECT_TRUE(fs::exists(machine.real("/Library/Documentation/Korvid/Guide.pdf")));
  EXPECT_TRUE(fs::is_symlink(machine.real("/Users/tester/desktop/Guide Manual")));
  EXPECT_TRUE(fs::exists(machine.real("/Users/Shared/Setup.ran")));
  EXPECT_TRUE(fs::exists(machine.real("/Users/Shared/Helper.ran")));
}

TEST_F(InstallRunEndToEnd, EmptyOrUnreadableListInstallsNothingAndFails) {
  // An empty list is read and installs nothing; one that cannot be read is
  // told with its number. Either way the installer, and the launcher that
  // waits for it, end with a failure.
  struct Case {
    const char* what;
    const char* listText;  // nullptr: the list's path is a folder
    bool told;
  };
  const Case cases[] = {
      {"empty dictionary", "<plist version=\"1.0\"><dict/></plist>", false},
      {"no property list", "not a property list", true},
      {"cut property list", "<plist", true},
      {"a folder", nullptr, true},
  };
  for (const Case& c : cases) {
    // The cases share one machine, so the transcript of the case before must not be mistaken for
    // that of this run.
    fs::remove(machine.dir() / "transcript.jsonl");
    json description = disc({});
    if (c.listText) description["listText"] = c.listText;
    makeDiscIn(machine, description);
    // The disc maker has just written a regular list at this path. It has to go before a folder
    // can be created under the same name.
    if (!c.listText) {
      fs::remove(machine.real(kListPath));
      fs::create_directories(machine.real(kListPath));
    }
    RunOutcome outcome = runHub(machine, {}, {});
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.hubStatus, 1) << c.what;
    EXPECT_TRUE(outcome.resultsShown) << c.what;
    EXPECT_TRUE(outcome.rows.empty()) << c.what;
    if (c.told) {
      ASSERT_EQ(outcome.dialogs.size(), 1u) << c.what;
      EXPECT_EQ(outcome.dialogs[0]["text"], "The installation could not be completed. (Error 15)") << c.what;
    } else {
      EXPECT_TRUE(outcome.dialogs.empty()) << c.what;
    }
    // The path may hold a file or a folder by now. Both are cleared, so that the next case can
    // write its list there.
    fs::remove_all(machine.real(kListPath));
  }
}

TEST_F(InstallRunEndToEnd, RunningApplicationIsAskedAboutWithRetryAndCancel) {
  // The blocking program stays alive for the whole test. Retry therefore finds it running again
  // and asks a second time, and it takes the Cancel to end the questions.
  PeerProcess blocker = startBlocker(machine, "Blocker");
  ASSERT_GT(blocker.pid(), 0);
  RunOutcome outcome =
      run(disc({regularItem("Viewer"), regularItem("Editor", {{"QuitAppBeforeInstall", {"Blocker"}}})}),
          {"Retry", "Cancel"});
  ASSERT_EQ(outcome.dialogs.size(), 2u);
  for (const json& d : outcome.dialogs) {
    EXPECT_EQ(d["text"], "Please quit “Blocker” before the installation continues.");
    EXPECT_EQ(d["buttons"], json({"Retry", "Cancel"}));
  }
  // Cancel gives up the item that asked. Viewer, which came before it and needed no program to
  // quit, keeps its result.
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Installed"},
                                                                            {"Editor", "Not installed"}}));
  EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Editor.app")));
}

TEST_F(InstallRunEndToEnd, FilesLeftAfterTheMainInstallAreDeletedOnYesOnly) {
  machine.write("/Applications/Korvid Utilities/Old Viewer.app/x", "old");
  machine.write("/Applications/Korvid Utilities/Old Notes.txt", "old");
  json item = regularItem("Viewer", {{"DeleteFilesAfterMainInstall",
                                      {"/Applications/Korvid Utilities/Old Viewer.app",
                                       "/Applications/Korvid Utilities/Missing.txt",
                                       "/Applications/Korvid Utilities/Old Notes.txt"}}});
  RunOutcome outcome = run(disc({item}), {"YES", "NO"});
  // Three paths are listed but two questions come, because Missing.txt does not exist and is
  // passed over. The answers are used up in list order: YES goes to Old Viewer.app and NO to Old
  // Notes.txt.
  ASSERT_EQ(outcome.dialogs.size(), 2u);
  EXPECT_EQ(outcome.dialogs[0]["text"],
            "Installing “Viewer” replaces “Old Viewer.app”. Do you want to delete the old file?");
  EXPECT_EQ(outcome.dialogs[0]["buttons"], json({"Yes", "No"}));
  EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Old Viewer.app")));
  EXPECT_TRUE(fs::exists(machine.real("/Applications/Korvid Utilities/Old Notes.txt")));
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Installed"}}));
}

TEST_F(InstallRunEndToEnd, MissingDiscAsksFirstWithTenThenWithEleven) {
  // The item is to come from a disc named Disc 2, and the test puts no such volume on the machine,
  // so an OK can never find it and leads to another question.
  json item = regularItem("Viewer", {{"AdditionalDiscInfo", {{"DiscName", {{"English", "Disc 2"}}}}},
                                     {"LocalizedPath", {{"English", "Mac/Viewer"}}}});
  RunOutcome outcome = run(disc({regularItem("Editor"), item}), {"OK", "OK", "Cancel"});
  ASSERT_EQ(outcome.dialogs.size(), 3u);
  EXPECT_NE(outcome.dialogs[0]["text"].get<std::string>().find("Viewer"), std::string::npos);
  EXPECT_NE(outcome.dialogs[0]["detail"].get<std::string>().find("Disc 2"), std::string::npos);
  // The first question differs from the second, and from then on the wording stays the same. Three
  // answers are needed to show this: one for the first text and two for the repeated one.
  EXPECT_NE(outcome.dialogs[1]["text"], outcome.dialogs[0]["text"]);
  EXPECT_EQ(outcome.dialogs[2]["text"], outcome.dialogs[1]["text"]);
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Editor", "Installed"},
                                                                            {"Viewer", "Not installed"}}));
}

TEST_F(InstallRunEndToEnd, ArchiveThatCannotBeExtractedShowsTheOutputAndStops) {
  json broken = regularItem("Viewer");
  broken["archive"]["broken"] = true;
  RunOutcome outcome = run(disc({regularItem("Editor"), broken, regularItem("Notes")}));
  ASSERT_EQ(outcome.outputErrors.size(), 1u);
  // The detail joins two sources: the installer's own sentence naming the archive, and the message
  // of the extraction tool. Both are searched for as parts of the text, so what else the tool
  // prints does not matter.
  const std::string detail = outcome.outputErrors[0]["detail"];
  EXPECT_NE(detail.find("The archive “Viewer.dat” could not be extracted."), std::string::npos) << detail;
  EXPECT_NE(detail.find("Truncated ZIP file header"), std::string::npos) << detail;
  // A failed extraction is reported through outputErrors, which is kept apart from the ordinary
  // dialogs. The items after it are not tried, though Editor before it stays installed.
  EXPECT_TRUE(outcome.dialogs.empty());
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{
                              {"Editor", "Installed"}, {"Viewer", "Failed"}, {"Notes", "Not installed"}}));
  EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Notes.app")));
}

// An extraction tool that ends badly without a word, even after leaving part
// of a file behind, has not installed the item.
TEST_F(InstallRunEndToEnd, ExtractionToolKilledOrEndingBadlyInSilenceFailsTheItem) {
  struct Case {
    const char* what;
    // These variables reach the recording stub through the environment of the run. They tell it to
    // leave a partial file and die by a signal, or to exit with a status, in both cases without
    // printing a reason.
    std::map<std::string, std::string> stub;
    const char* shown;
  };
  const Case cases[] = {
      {"killed half-way", {{"RECORD_ARGV_PARTIAL", "Viewer.app"}, {"RECORD_ARGV_SIGNAL", "9"}}, "signal 9"},
      {"silent status 1", {{"RECORD_ARGV_EXIT", "1"}}, "status 1"},
  };
  for (const Case& c : cases) {
    // The first case leaves part of Viewer.app behind, so the second needs a machine without it.
    Machine m;
    auto table =
        platform::readPlistFile(std::string(OSTRAND_BINARY_DIR) + "/tools/run-privileged/ToolTable.plist");
    ASSERT_TRUE(table.ok()) << table.error();
    // The table is a copy of the built one with a single entry changed. Other tools of the run
    // keep their usual programs, and a failure can be put down to the extraction.
    table->set("/usr/bin/ditto", RECORD_ARGV);
    const std::string tablePath = (m.dir() / "ToolTable.plist").string();
    ASSERT_TRUE(platform::writePlistFile(tablePath, *table).ok());
    std::map<std::string, std::string> env = c.stub;
    // The changed table works only through this variable; the built table on disk is not touched
    // and stays valid for the other tests.
    env["OSTRAND_TOOLS"] = tablePath;
    RunOutcome outcome = runWithHub(m, disc({regularItem("Viewer"), regularItem("Notes")}), {}, env);
    EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Failed"},
                                                                              {"Notes", "Not installed"}}))
        << c.what;
    ASSERT_EQ(outcome.outputErrors.size(), 1u) << c.what;
    const std::string detail = outcome.outputErrors[0]["detail"];
    // As the tool was silent, the text shown has to come from how it ended: the signal number for
    // a killed tool, the exit status for the other.
    EXPECT_NE(detail.find(c.shown), std::string::npos) << c.what << ": " << detail;
  }
}

// The processes whose command line names something inside the machine's
// folder: the tools and programs a run started and left behind.
std::vector<std::string> processesOf(const Machine& m) {
  std::vector<std::string> found;
  // The machine's folder serves as the mark. A process is found when the path occurs anywhere in
  // its arguments, so programs of other tests, which have other folders, are not counted.
  const std::string mark = m.dir().string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process folders in /proc have names made of digits alone; entries such as "self" or
    // "meminfo" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read. The stream then yields nothing, the
    // line stays empty and the process is not reported.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The kernel separates arguments with NUL bytes. Spaces make the line readable when a failed
    // comparison prints it.
    std::replace(line.begin(), line.end(), '\0', ' ');
    // A zombie has no command line; it is no process left running.
    if (line.find(mark) != std::string::npos) found.push_back(name + ": " + line);
  }
  return found;
}

// An extraction in progress writes under names with this prefix. A non-empty answer therefore
// tells that a tool is in the middle of its work, and an empty one after the run tells that
// nothing was left behind.
std::vector<std::string> hiddenParts(const Machine& m) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(m.real("/")))
    if (entry.path().filename().string().starts_with(".ditto-part-")) found.push_back(entry.path().string());
  return found;
}

// Sends SIGTERM to the installer once ready() holds and answers what the
// run showed; the installer must end within seconds, where the step it was
// in would have taken far longer.
RunOutcome stopWhen(const Machine& m, const std::map<std::string, std::string>& env,
                    const std::function<bool()>& ready) {
  // The parent is started directly, as runHub would come back only after the run had ended. With
  // --wait it stays until the installer is done, so its own end can be used to tell that the run
  // is over.
  PeerProcess hub(executableOf("HUB"),
                  {"--installer", appPath("Ostrand"), "--list", kListPath, "--area", "Europe", "--zep", "0",
                   "--country", "3", "--wait"},
                  runEnvironment(m, {}, env));
  auto launched = hub.lineWith("launched", std::chrono::seconds(30));
  EXPECT_TRUE(launched);
  // Without a launch line there is no process id to signal, so the function goes back with an
  // empty outcome before the kill is reached.
  if (!launched) return {};
  const pid_t installer = (*launched)["launched"].get<pid_t>();
  // 600 rounds of 50 ms give the step up to 30 seconds to begin. The signal is sent even when it
  // never does, so that a failed test does not leave the installer running.
  for (int i = 0; i < 600 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ready()) << "the step to stop never came";
  ::kill(installer, SIGTERM);
  platform::discard(hub.remainingLines(),
                    "read to the end only: what the stopped installer printed does not matter");
  EXPECT_TRUE(hub.wait(std::chrono::seconds(20)).has_value()) << "the stopped installer did not end";
  return outcomeOf(m);
}

// A stop signal during a long extraction ends the tool too: on SIGTERM it
// removes its own hidden parts; one that ignores it is killed after the
// grace and the installer removes them. No file is left short under its
// real name, the item fails as on Cancel, the installer ends with 128 + 15
// and the next run installs the item.
TEST_F(InstallRunEndToEnd, AStopSignalDuringALongExtractionEndsTheToolAndLeavesNoPart) {
  // The shift gives 4,194,304 bytes. At half a second a write the extraction takes about 32
  // seconds, which leaves the 50 ms polling ample time to catch it half-way.
  constexpr size_t kBig = 4u << 20;  // 64 writes of 64 KiB, half a second each
  const struct {
    const char* what;
    // This shell line goes in front of the exec. A signal that is ignored stays ignored across
    // exec, so the real tool inherits it and can be ended by SIGKILL but not by SIGTERM.
    const char* beforeTool;
  } cases[] = {{"the tool ends on SIGTERM", ""},
               {"the tool ignores SIGTERM and is killed", "trap '' TERM\n"}};
  for (const auto& c : cases) {
    Machine m;
    auto table =
        platform::readPlistFile(std::string(OSTRAND_BINARY_DIR) + "/tools/run-privileged/ToolTable.plist");
    ASSERT_TRUE(table.ok()) << table.error();
    // The real path must be read before the entry is replaced further down, or the script would
    // start itself over and over.
    const std::string ditto = table->stringFor("/usr/bin/ditto");
    const std::string slow = (m.dir() / "slow-ditto").string();
    // The exec lets the tool take over the shell's process id, so a signal meant for the tool does
    // not stop at a shell in between. The preloaded library slows each write, and
    // verify_asan_link_order=0 keeps a sanitizer build from refusing to start because another
    // library was loaded ahead of its runtime. Options already set are kept in front.
    writeText(slow, std::string("#!/bin/sh\n") + c.beforeTool + "LD_PRELOAD='" + FAULT_SHIM +
                        "' FAULT_SLOW_WRITE_MS=500 "
                        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" exec '" +
                        ditto + "' \"$@\"\n");
    // The script is started as a program and needs the execute bit, which a newly written text
    // file does not have.
    fs::permissions(slow, fs::perms(0755));
    table->set("/usr/bin/ditto", slow);
    const std::string slowTable = (m.dir() / "SlowToolTable.plist").string();
    ASSERT_TRUE(platform::writePlistFile(slowTable, *table).ok());

    json viewer = regularItem("Viewer");
    viewer["archive"]["entries"]["Viewer.app/Contents/Big"] = {{"randomBytes", kBig}};
    makeDiscIn(m, disc({viewer, regularItem("Notes")}));
    // The stop is sent as soon as a hidden part exists, which places it after the tool has begun
    // to write and before the big file is complete.
    RunOutcome outcome =
        stopWhen(m, {{"OSTRAND_TOOLS", slowTable}}, [&m] { return !hiddenParts(m).empty(); });
    // With SIGTERM being 15 this is 143, the usual status for an end by that signal.
    EXPECT_EQ(outcome.status, 128 + SIGTERM) << c.what;
    EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Failed"},
                                                                              {"Notes", "Not installed"}}))
        << c.what;
    // The tool was ended on request, so no extraction error is shown, although the item's row does
    // read Failed.
    EXPECT_TRUE(outcome.outputErrors.empty()) << c.what;
    EXPECT_EQ(processesOf(m), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(hiddenParts(m), std::vector<std::string>{}) << c.what;
    const fs::path big = m.real(std::string(kApps) + "/Viewer.app/Contents/Big");
    // Two states are accepted: the file is absent, or it has its full size. A file of, say, 64 KiB
    // under the real name would fail the check, since it would look like an installed one.
    EXPECT_FALSE(fs::exists(big) && fs::file_size(big) != kBig) << c.what;

    fs::remove(m.dir() / "transcript.jsonl");
    // The empty environment brings back the regular tool table. The second run works on the same
    // machine, so its success shows that what the stopped run left does not stand in the way.
    RunOutcome again = runHub(m, {}, {});
    EXPECT_EQ(again.status, 0) << c.what;
    EXPECT_EQ(again.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Installed"},
                                                                            {"Notes", "Installed"}}))
        << c.what;
    EXPECT_EQ(fs::file_size(big), kBig) << c.what;
  }
}

// A stop signal while the run waits for the program it launched ends the
// program too, and the item fails as on Cancel.
TEST_F(InstallRunEndToEnd, AStopSignalWhileWaitingForAProgramEndsIt) {
  json setup = launcherItem("Setup", 1);
  // The assignment replaces the whole launchMe entry, including the result given above. What
  // remains is a program that runs for 120 seconds and leaves its mark on starting.
  setup["launchMe"] = {{"seconds", 120}, {"touch", "/Users/Shared/Setup.ran"}};
  makeDiscIn(machine, disc({setup, regularItem("Notes")}));
  const fs::path touch = machine.real("/Users/Shared/Setup.ran");
  // The touched file is the sign that the program is up, so the signal arrives while the run is
  // waiting for it.
  RunOutcome outcome = stopWhen(machine, {}, [&touch] { return fs::exists(touch); });
  EXPECT_EQ(outcome.status, 128 + SIGTERM);
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Setup", "Failed"},
                                                                            {"Notes", "Not installed"}}));
  EXPECT_EQ(processesOf(machine), std::vector<std::string>{});
}

TEST_F(InstallRunEndToEnd, RefusedRightsForAProgramsCommandGiveNine) {
  json tool = {{"item",
                {{"ItemName", "Driver"},
                 {"LaunchMe", {{"LaunchPath", "/Setup/Driver"}, {"RootCommand", "install-driver"}}}}},
               {"launchMe", {{"touch", "/Users/Shared/driver.ran"}}}};
  // Viewer is still installed, so the refusal takes effect when the command of Driver asks for
  // rights and not at the start of the run.
  RunOutcome outcome = run(disc({regularItem("Viewer"), tool}), {},
                           {{"OSTRAND_AUTH", "deny"}, {"OSTRAND_SYSTEM_VERSION", "10.6.8"}});
  ASSERT_EQ(outcome.dialogs.size(), 1u);
  EXPECT_EQ(outcome.dialogs[0]["text"], outcome.accessErrorText);
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Installed"},
                                                                            {"Driver", "Failed"}}));
  // The missing file shows that the command was not run without the rights it had asked for.
  EXPECT_FALSE(fs::exists(machine.real("/Users/Shared/driver.ran")));
}

TEST_F(InstallRunEndToEnd, ErrorInItemTwoOfThreeLeavesResultsForOneAndTwo) {
  // A file where the second item's destination folder should be.
  machine.write("/Applications/Blocked", "a file");
  // A folder cannot be created beneath something that is a file, so the copy of this item must
  // fail, while the first item is not affected.
  json second = regularItem("Editor", {{"Copy Destination Folder", "/Applications/Blocked/Editor"}});
  RunOutcome outcome = run(disc({regularItem("Viewer"), second, regularItem("Notes")}));
  ASSERT_EQ(outcome.dialogs.size(), 1u);
  EXPECT_EQ(outcome.dialogs[0]["text"], "The installation could not be completed. (Error 4)");
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{
                              {"Viewer", "Installed"}, {"Editor", "Failed"}, {"Notes", "Not installed"}}));
}

TEST_F(InstallRunEndToEnd, RestartIsOfferedAfterAProgramReportsThree) {
  json notWaited = launcherItem("Notes", 1);
  // The program would report 1, but without WaitUntilExit nobody waits for the report. The row
  // therefore reads "Nothing to install", whereas a waited-for 1 gives "Installed".
  notWaited["item"]["LaunchMe"].erase("WaitUntilExit");
  RunOutcome outcome = run(disc({launcherItem("Firmware", 3), notWaited}), {"NO"});
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{
                              {"Firmware", "Installed"}, {"Notes", "Nothing to install"}}));
  // The single dialog is the offer to restart. It is answered with No, so the run ends without
  // one.
  ASSERT_EQ(outcome.dialogs.size(), 1u);
  EXPECT_EQ(outcome.dialogs[0]["buttons"], json({"Yes", "No"}));
  EXPECT_EQ(outcome.dialogs[0]["answer"], "No");
}

TEST_F(InstallRunEndToEnd, RegularItemAskingForARestart) {
  RunOutcome outcome = run(disc({regularItem("Driver", {{"RestartAfterMainInstall", "true"}})}), {"NO"});
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Driver", "Installed"}}));
  ASSERT_EQ(outcome.dialogs.size(), 1u);
  EXPECT_EQ(outcome.dialogs[0]["buttons"], json({"Yes", "No"}));
}

TEST_F(InstallRunEndToEnd, PdfFromAnotherDiscIsCopiedOnlyWhenNewer) {
  const std::string installed = "/Library/Documentation/Korvid/Guide.pdf";
  const std::string onDisc2 = "/Volumes/Disc 2/Manuals/Guide.pdf";
  json item = pdfItem("Guide");
  // These two entries move the source from the main disc to Disc 2, with the path counted from the
  // top of that disc.
  item["item"]["AdditionalDiscInfo"] = {{"DiscName", {{"English", "Disc 2"}}}};
  item["item"]["LocalizedPath"] = {{"English", "Manuals/Guide.pdf"}};
  struct Case {
    const char* name;
    bool mediaNewer;
    const char* result;
    const char* content;
  } cases[] = {{"older media copy", false, "Nothing to install", "installed"},
               {"newer media copy", true, "Updated", "from disc 2"}};
  for (const Case& c : cases) {
    fs::remove(machine.dir() / "transcript.jsonl");
    // Both files are written anew in each case, because a run may have replaced the installed one
    // and the comparison must start from known contents.
    machine.write(installed, "installed");
    machine.write(onDisc2, "from disc 2");
    auto now = fs::file_time_type::clock::now();
    // The times are set after writing, as a write would bring them back to now. For the newer
    // media copy the installed file is two hours old and the one on the disc one hour; for the
    // older copy it is the other way round.
    fs::last_write_time(machine.real(installed), now - std::chrono::hours(c.mediaNewer ? 2 : 1));
    fs::last_write_time(machine.real(onDisc2), now - std::chrono::hours(c.mediaNewer ? 1 : 2));
    RunOutcome outcome = run(disc({item}));
    EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Guide", c.result}}))
        << c.name;
    std::ifstream in(machine.real(installed));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, c.content) << c.name;
    EXPECT_TRUE(outcome.dialogs.empty()) << c.name;
  }
}

TEST_F(InstallRunEndToEnd, ComponentInstallerCopyIsKeptForItemsThatAskForIt) {
  RunOutcome outcome =
      run(disc({regularItem("Viewer", {{"SupportApp", {{"SupportComponentInstaller", "YES"}}}}),
                regularItem("Notes")}));
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Viewer", "Installed"},
                                                                            {"Notes", "Installed"}}));
  // The installer's short version is "1.0": its last figure becomes 0.
  const std::string info =
      "/Library/Application Support/Korvid_Inc_IC/Trellis/1.0/Ostrand.app/Contents/Info.plist";
  auto plist = platform::readPlistFile(machine.real(info).string());
  ASSERT_TRUE(plist.ok()) << plist.error();
  // LSUIElement makes macOS run an application without a Dock icon or menu bar. The kept copy has
  // it set, while its identifier is checked on the line below.
  EXPECT_EQ(plist->stringFor("LSUIElement"), "1");
  EXPECT_EQ(plist->stringFor("CFBundleIdentifier"), "com.korvid.Ostrand");
}

TEST_F(InstallRunEndToEnd, RootCommandRunsWithRightsAndItsReportEndsTheWait) {
  json tool = {
      {"item",
       {{"ItemName", "Driver"},
        {"LaunchMe",
         {{"LaunchPath", "/Setup/Driver"}, {"RootCommand", "install-driver"}, {"WaitUntilExit", "true"}}}}},
      {"launchMe", {{"result", 1}, {"touch", "/Users/Shared/driver.ran"}}}};
  // The command reports 1 and is waited for, so the run can go on to Viewer. This is the
  // counterpart of the refused command: here the touched file must exist.
  RunOutcome outcome = run(disc({tool, regularItem("Viewer")}));
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{{"Driver", "Installed"},
                                                                            {"Viewer", "Installed"}}));
  EXPECT_TRUE(fs::exists(machine.real("/Users/Shared/driver.ran")));
  EXPECT_TRUE(outcome.dialogs.empty());
}

TEST_F(InstallRunEndToEnd, ProgramReportingFailureEndsTheRun) {
  RunOutcome outcome = run(disc({regularItem("Viewer"), launcherItem("Setup", 0), regularItem("Notes")}));
  EXPECT_EQ(outcome.rows, (std::vector<std::pair<std::string, std::string>>{
                              {"Viewer", "Installed"}, {"Setup", "Failed"}, {"Notes", "Not installed"}}));
  // The program's own 0 is enough to fail the item and end the run; the installer adds no dialog
  // to it.
  EXPECT_TRUE(outcome.dialogs.empty());
  EXPECT_FALSE(fs::exists(machine.real("/Applications/Korvid Utilities/Notes.app")));
}

TEST_F(InstallRunEndToEnd, RunsThatInstallNothingOrFailAnItemEndWithOne) {
  json broken = regularItem("Editor");
  broken["archive"]["broken"] = true;
  struct Case {
    const char* what;
    std::vector<json> items;
    std::map<std::string, std::string> env;
  };
  const std::vector<Case> cases = {
      {"rights refused up front", {regularItem("Viewer")}, {{"OSTRAND_AUTH", "deny"}}},
      {"the second item fails", {regularItem("Viewer"), broken}, {}},
  };
  for (const Case& c : cases) {
    // A new machine per case keeps the Viewer of one case from being found as already installed by
    // the other.
    Machine fresh;
    RunOutcome outcome = runWithHub(fresh, disc(c.items), {}, c.env);
    EXPECT_EQ(outcome.status, 1) << c.what;
    // The parent passes the failure on. Even a run whose first item was installed ends with 1 when
    // a later one fails.
    EXPECT_EQ(outcome.hubStatus, 1) << c.what;
  }
}

}  // namespace
}  // namespace ostrand::testing
