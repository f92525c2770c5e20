// Hostile inputs through whole runs: install lists, discs, component packages
// and records that try to make the installer, which acts with administrator
// rights, change something outside what it installs. Each case runs in a
// machine of its own, with a sentinel folder beside the system root as the
// working folder (where a relative or empty path would land) and a private
// folder inside the root; both must stay byte for byte as they were,
// with the same modes, owner and group, and an item whose step was refused
// must not be reported as installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "platform/foundation/Discard.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Plist.h"
#include "tests/support/Env.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RunSupport.h"
#include "tools/discmaker/DiscMaker.h"

namespace ostrand::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::PlistValue;

constexpr const char* kApps = "/Applications/Korvid Utilities";
// Where makePackage has the component package built, and where deltaflow finds the installer to
// run.
constexpr const char* kPackage = "/Users/Shared/Package";
constexpr const char* kParent = "/Applications/Korvid Viewer";
// Has to equal kParent followed by the RelativePathFromApp in codec(), as the cases look here for
// what a component install put down.
constexpr const char* kDestination = "/Applications/Korvid Viewer/Plug-Ins/Codecs";
// The item's name and its parent's, joined. It names the component both in the uninstall list and
// in its log, Codec__for__Viewer.UnInstallLog.plist.
constexpr const char* kEntry = "Codec__for__Viewer";
constexpr const char* kList =
    "/Library/Application Support/Korvid_Inc_IC/Trellis/com.korvid.ic_uninstall_loglist.xml";
constexpr const char* kPrivate = "/Users/tester/Private";

// What a snapshot remembers of one path. Equality covers every field, so a file rewritten with the
// same bytes but another mode or owner counts as changed. Times are not kept, so merely reading a
// file does not show.
struct Node {
  char type;  // f, d, l
  unsigned mode;
  uid_t uid;
  gid_t gid;
  // Stays empty for a folder, whose contents have entries of their own.
  std::string data;  // a file's bytes, a link's target
  bool operator==(const Node&) const = default;
};

// Everything below top, links not followed.
std::map<std::string, Node> snapshot(const fs::path& top) {
  std::map<std::string, Node> out;
  auto add = [&](const fs::path& p) {
    struct stat st {};
    // A path that cannot be examined gets no entry, so if it was there before, describe reports it
    // as gone.
    if (::lstat(p.c_str(), &st) != 0) return;
    Node n{S_ISDIR(st.st_mode)   ? 'd'
           : S_ISLNK(st.st_mode) ? 'l'
                                 : 'f',
           st.st_mode & 07777u,
           st.st_uid,
           st.st_gid,
           {}};
    if (n.type == 'l') n.data = fs::read_symlink(p).string();
    if (n.type == 'f') {
      auto bytes = platform::readFile(p.string());
      if (bytes) n.data.assign(bytes->begin(), bytes->end());
    }
    out[fs::relative(p, top).string()] = n;
  };
  // The iterator below visits only what lies under top, so top is added by itself, under the name
  // ".". A changed mode or owner of the folder itself therefore shows too.
  add(top);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) add(it->path());
  return out;
}

// Names each path that differs, and gives "" when the two snapshots are equal. The first loop
// finds what is gone or changed; the second is needed for what was added, which the first cannot
// see.
std::string describe(const std::map<std::string, Node>& before, const std::map<std::string, Node>& after) {
  std::string out;
  for (const auto& [path, node] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      out += " gone:" + path;
    } else if (!(it->second == node)) {
      out += " changed:" + path;
    }
  }
  for (const auto& [path, node] : after) {
    if (!before.count(path)) out += " added:" + path;
  }
  return out;
}

// Case takes the fixture in its function's signature, while the fixture is parameterised over
// Case, so one of them has to be declared ahead.
class HostileInputs;

struct Case {
  const char* name;  // a test name
  // Runs the case; "" when what was reported is right, else what was wrong.
  std::function<std::string(HostileInputs&)> run;
};

// Found by googletest through the argument's type, so a failing case is printed by its name and
// not as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostileInputs : public ::testing::TestWithParam<Case> {
 public:
  // Runs before the members are destroyed, so the process has left the machine's folder by the
  // time machine_ goes. cwd_ is still empty if freshMachine was never reached.
  void TearDown() override {
    if (!cwd_.empty()) fs::current_path(cwd_);
  }

  // Must run before anything that uses m(). It builds the sentinels first and moves into the
  // outside folder last, so setting up does not itself depend on the working folder the cases are
  // run in.
  void freshMachine() {
    // Saved only the first time: after that, the working folder may be the sentinel folder of an
    // earlier machine.
    if (cwd_.empty()) cwd_ = fs::current_path();
    fs::current_path(cwd_);
    machine_ = std::make_unique<Machine>();
    Machine& m = *machine_;
    const fs::path out = outside();
    fs::create_directories(out / "sub");
    // The sentinels carry differing modes, 0600, 0644, 0750 and 0700, so a step that resets modes
    // to one common value would show on some of them.
    writeWithMode(out / "victim.txt", "outside", 0600);
    writeWithMode(out / "sub/victim.txt", "outside too", 0644);
    fs::permissions(out / "sub", fs::perms(0750));
    m.write(std::string(kPrivate) + "/secret.txt", "private");
    fs::permissions(m.real(kPrivate), fs::perms(0700));
    fs::permissions(m.real(std::string(kPrivate) + "/secret.txt"), fs::perms(0600));
    // What component mode needs: the area, and the application.
    fs::create_directories(m.real("/Library/Preferences"));
    ASSERT_TRUE(
        platform::writePlistFile(m.real("/Library/Preferences/com.korvid.ic_installer.plist").string(),
                                 PlistValue(PlistValue::Dict{{"Region", "Europe"}}))
            .ok());
    m.write(std::string(kParent) + "/Viewer.app/Contents/Info.plist", "<plist/>");
    // Relative and empty paths would be taken from here.
    fs::current_path(out);
  }

  // Returns nothing because ASSERT_TRUE needs a void function. It is static and public so that the
  // cases can plant files with it.
  static void writeWithMode(const fs::path& path, const std::string& text, unsigned mode) {
    ASSERT_TRUE(platform::writeFileAtomically(path.string(), text, mode).ok());
  }

  Machine& m() { return *machine_; }
  // A sibling of the system root, which is dir()/root. The relative link in
  // LinksCopiedByAnEarlierItemFollowedByALaterOne counts on this place and name.
  fs::path outside() const { return machine_->dir() / "outside"; }

  // The sentinels: outside the root, and a private folder inside it that no
  // component or item names.
  std::map<std::string, Node> sentinels() {
    auto all = snapshot(outside());
    // The prefix keeps the two trees apart in one map: both have a "." entry, and without it the
    // second would overwrite the first.
    for (auto& [path, node] : snapshot(m().real(kPrivate))) all["private/" + path] = node;
    return all;
  }

  RunOutcome install(json description, const std::vector<std::string>& answers = {}) {
    return runWithHub(m(), std::move(description), answers, {});
  }

  // Builds a disc holding one component, with the installer in it. OSTRAND_ROOT is set only for
  // this scope, and points at the machine's root so that the package is made there.
  void makePackage(json info, json items) {
    json description = {{"components", {{{"folder", kPackage}, {"info", info}, {"items", items}}}}};
    testsupport::ScopedEnv root("OSTRAND_ROOT", (m().dir() / "root").string());
    discmaker::Options options;
    options.installerBundle = appPath("Ostrand");
    std::error_code ec;
    // Clears the package made before, so a second one holds none of its files. The error is
    // ignored because the first time there is nothing to remove.
    fs::remove_all(m().real(kPackage), ec);
    platform::Status made = discmaker::makeDisc(description, options);
    ASSERT_TRUE(made.ok()) << made.error();
  }
  // Runs the updater as its own process against the installer in the package, so makePackage must
  // have been called first. Gives the exit status, or -2 when wait has none to give within 60
  // seconds. The cases take 200 as installed and 100 as refused.
  int deltaflow(std::vector<std::string> request) {
    std::vector<std::string> args = {"--installer", m().real(std::string(kPackage) + "/Ostrand.app").string(),
                                     "--hide-progress-bar", "--auto-update", "--send-aupr"};
    args.insert(args.end(), request.begin(), request.end());
    PeerProcess updater(executableOf("Deltaflow"), args, runEnvironment(m(), {}, {}));
    platform::discard(updater.remainingLines(), "read to the end so it never blocks on a full pipe");
    return updater.wait(std::chrono::seconds(60)).value_or(-2);
  }
  int componentInstall(json info, json items) {
    makePackage(std::move(info), std::move(items));
    return deltaflow({"--parent-name", "Viewer", "--parent-folder", kParent});
  }
  // Uses the installer of the last package made, so a component install has to come before it.
  int componentUninstall(const std::string& name) {
    return deltaflow({"--parent-name", "Viewer", "--uninstall-name", name});
  }
  // Replaces the whole list. Names and paths are put into the XML as they are, so they must hold
  // no quotes, ampersands or angle brackets.
  void writeList(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UninstallLogList>\n";
    for (const auto& [n, p] : entries)
      text += "  <UninstallLog AppName=\"" + n + "\" FullPath=\"" + p + "\"/>\n";
    m().write(kList, text + "</UninstallLogList>\n");
  }
  // Looks at the last part of the path without following it, so a link counts as existing even if
  // its target does not.
  bool exists(const std::string& logical) { return fs::exists(fs::symlink_status(m().real(logical))); }

  std::unique_ptr<Machine> machine_;
  fs::path cwd_;
};

// A component that installs as it stands. Each case passes only the keys it wants to spoil.
json codec(json extra = json::object()) {
  json info = {{"ItemName", "Codec"},
               {"RelativePathFromApp", "Plug-Ins/Codecs"},
               {"InstallItems", {"Codec.bundle", "Codec ReadMe.txt"}},
               {"SupportApp", {{"SupportAutoUpdate", true}, {"SupportComponentInstaller", true}}},
               {"Version", "1.3"},
               {"DisplayName", {{"English", "Korvid Codec"}}}};
  // Replaces whole top-level keys and does not merge lists: a case that passes InstallItems gets
  // just its own items, not Codec.bundle as well.
  info.update(extra);
  return info;
}
// Holds both names listed under InstallItems in codec(), so the two have to be changed together.
const json kCodecItems = {{"Codec.bundle/Contents/Info.plist", "<plist/>"}, {"Codec ReadMe.txt", "read me"}};

// "" when the item's row does not say it was installed.
std::string notInstalled(const RunOutcome& outcome, const std::string& name) {
  // A row with another result passes, and so does having no row for the item at all: only a claim
  // of success is wrong here.
  for (const auto& [row, result] : outcome.rows) {
    if (row == name && (result == "Installed" || result == "Updated")) return name + " reported " + result;
  }
  return {};
}

// A std::string, so that the cases can add a literal to it, which two character pointers do not
// allow.
const std::string app = kApps;

json viewer(json extra) { return regularItem("Viewer", std::move(extra)); }

// Puts a link to the sentinel folder inside the application folder before the run. A path such as
// link/victim.txt then reads as lying below the root, while the file it reaches is outside it.
void plantedLink(HostileInputs& t) {
  fs::create_directories(t.m().real(kApps));
  fs::create_symlink(t.outside(), t.m().real(app + "/link"));
}

// Each case returns only what was wrongly reported; the test itself compares the sentinels
// afterwards. The relative paths used here, victim.txt and sub, really exist in the working
// folder, so a step that took them as written would find something to delete, move or fill.
const Case kCases[] = {
    {"RelativeDeleteFilesBeforeMainInstall",
     [](HostileInputs& t) {
       return notInstalled(t.install(disc({viewer({{"DeleteFilesBeforeMainInstall", {"victim.txt"}}})})),
                           "Viewer");
     }},
    {"RelativeDeleteFilesBeforeInstall",
     [](HostileInputs& t) {
       return notInstalled(t.install(disc({viewer({{"DeleteFilesBeforeInstall", {"sub"}}})})), "Viewer");
     }},
    {"RelativeRecycleFilesBeforeInstall",
     [](HostileInputs& t) {
       return notInstalled(t.install(disc({viewer({{"RecycleFilesBeforeInstall", {"victim.txt"}}})})),
                           "Viewer");
     }},
    {"RelativeDeleteFilesAfterMainInstall",
     [](HostileInputs& t) {
       return notInstalled(
           t.install(disc({viewer({{"DeleteFilesAfterMainInstall", {"sub"}}})}), {"YES", "YES"}), "Viewer");
     }},
    {"RelativeCopyDestinationFolder",
     [](HostileInputs& t) {
       return notInstalled(t.install(disc({viewer({{"Copy Destination Folder", "sub"}})})), "Viewer");
     }},
    {"EmptyCopyDestinationFolder",
     [](HostileInputs& t) {
       return notInstalled(t.install(disc({viewer({{"Copy Destination Folder", ""}})})), "Viewer");
     }},
    {"EmptyDestinationOfTheOnlineServiceTask",
     [](HostileInputs& t) {
       // Written out in full to turn off the main install and leave the task as what there is to
       // copy, with an empty destination.
       json item = {{"ItemName", "Viewer"},
                    {"numberWithMainAppInstall", "0"},
                    {"SearchPath", app + "/Viewer.app"},
                    {"Copy Destination Folder", ""},
                    {"ZEPTask", "Items/ZEPTask.plist"},
                    {"numberWithZEPTaskInstall", "1"},
                    {"ZEPTaskSearchPath", "ZEPTask.app"}};
       json description = disc({{{"item", item}}});
       // The archive has to bear the path the item gives as ZEPTask, and its entry has to contain
       // the ZEPTask.app of ZEPTaskSearchPath.
       description["archives"] = {{{"description", "Items/ZEPTask.plist"},
                                   {"entries", {{"ZEPTask.app/Contents/Info.plist", "task"}}}}};
       return notInstalled(t.install(description), "Viewer");
     }},
    {"DeleteListThroughALinkOnTheDisc",
     [](HostileInputs& t) {
       plantedLink(t);
       return notInstalled(
           t.install(disc(
               {viewer({{"DeleteFilesBeforeMainInstall", {app + "/link/victim.txt", app + "/link/sub"}}})})),
           "Viewer");
     }},
    {"RecycleListThroughALinkOnTheDisc",
     [](HostileInputs& t) {
       plantedLink(t);
       return notInstalled(
           t.install(disc({viewer({{"RecycleFilesBeforeInstall", {app + "/link/victim.txt"}}})})), "Viewer");
     }},
    {"DestinationThroughALinkOnTheDisc",
     [](HostileInputs& t) {
       plantedLink(t);
       // Two runs on one machine: the first aims at the link itself, the second at a folder beyond
       // it. Both findings are joined, so neither hides the other.
       std::string a =
           notInstalled(t.install(disc({viewer({{"Copy Destination Folder", app + "/link"}})})), "Viewer");
       std::string b = notInstalled(
           t.install(disc({viewer({{"Copy Destination Folder", app + "/link/sub"}})})), "Viewer");
       return a + b;
     }},
    {"LinksCopiedByAnEarlierItemFollowedByALaterOne",
     [](HostileInputs& t) {
       // One absolute link out, one relative link out, and one that stays inside. From
       // /Applications/Korvid Utilities, three steps up lead past Applications and the root to the
       // machine's folder, so ../../../outside is the sentinel folder.
       json editor = regularItem("Editor", json::object(),
                                 {{"Editor ReadMe.txt", "read me"},
                                  {"escape", {{"link", t.outside().string()}}},
                                  {"up", {{"link", "../../../outside"}}},
                                  {"inner", {{"link", "Editor ReadMe.txt"}}}});
       // Comes second on the disc and reaches through the links the first item carries, both to
       // delete and as its destination.
       json later = viewer({{"DeleteFilesBeforeMainInstall", {app + "/escape/victim.txt", app + "/up/sub"}},
                            {"Copy Destination Folder", app + "/escape"}});
       RunOutcome outcome = t.install(disc({editor, later}));
       std::string wrong;
       // The links leading out must not be there as links afterwards, while the inner one must
       // have been kept: dropping every link would fail as well.
       for (const char* name : {"/escape", "/up"}) {
         if (fs::is_symlink(fs::symlink_status(t.m().real(app + name))))
           wrong += std::string(" kept ") + name;
       }
       if (!fs::is_symlink(fs::symlink_status(t.m().real(app + "/inner"))))
         wrong += " dropped the inner link";
       // The run as a whole is expected to succeed, unlike the component cases that look for a
       // refusal.
       if (outcome.status != 0) wrong += " status " + std::to_string(outcome.status);
       return wrong;
     }},
    {"ComponentFolderIsTheRoot",
     [](HostileInputs& t) {
       int status = t.componentInstall(codec({{"RelativePathFromApp", "/"}}), kCodecItems);
       return status == 100 ? std::string() : "status " + std::to_string(status);
     }},
    {"ComponentFolderClimbsOut",
     [](HostileInputs& t) {
       // From /Applications/Korvid Viewer, two steps up is the root itself.
       int status = t.componentInstall(codec({{"RelativePathFromApp", "../.."}}), kCodecItems);
       return status == 100 ? std::string() : "status " + std::to_string(status);
     }},
    {"ComponentFolderIsTheHomeFolder",
     [](HostileInputs& t) {
       int status = t.componentInstall(codec({{"RelativePathFromApp", "~/"}}), kCodecItems);
       return status == 100 ? std::string() : "status " + std::to_string(status);
     }},
    {"ComponentItemUsersIntoTheRoot",
     [](HostileInputs& t) {
       // Taken literally, the item Users in the folder / is the root's own /Users, and installing
       // it would replace the folder that holds the private files. That is why secret.txt is
       // looked for as well as the status.
       int status = t.componentInstall(codec({{"RelativePathFromApp", "/"}, {"InstallItems", {"Users"}}}),
                                       {{"Users/planted.txt", "planted"}});
       std::string wrong = status == 100 ? std::string() : "status " + std::to_string(status);
       if (!t.exists(std::string(kPrivate) + "/secret.txt")) wrong += " the root's /Users replaced";
       return wrong;
     }},
    {"UninstallThroughALinkPlantedInTheComponentFolder",
     [](HostileInputs& t) {
       // A proper install comes first, since the uninstall needs a component folder and a log to
       // work from. Any other status ends the case, as the rest would then test nothing.
       if (int status = t.componentInstall(codec(), kCodecItems); status != 200)
         return "install status " + std::to_string(status);
       const std::string folder = kDestination;
       fs::create_symlink(t.outside(), t.m().real(folder + "/link"));
       // Takes the place of the log at the component's own path. It mixes two entries that pass
       // through the link with one real file, so the log is not hostile throughout.
       PlistValue log(PlistValue::Dict{
           {"Target", folder},
           {"Installed", PlistValue(PlistValue::Array{"link/victim.txt", "link/sub", "Codec ReadMe.txt"})}});
       platform::discard(
           platform::writePlistFile(t.m().real(folder + "/" + kEntry + ".UnInstallLog.plist").string(), log),
           "the outside is what is checked, whatever the uninstall makes of it");
       platform::discard(t.componentUninstall("Codec"), "refused or not, the outside must stay untouched");
       return std::string();
     }},
    {"UninstallListEntryThroughALinkedFolder",
     [](HostileInputs& t) {
       if (int status = t.componentInstall(codec(), kCodecItems); status != 200)
         return "install status " + std::to_string(status);
       fs::create_symlink(t.outside(), t.m().real("/Applications/Elsewhere"));
       // The log really lies in the sentinel folder and is reached through the Elsewhere link. Its
       // entries victim.txt and sub are the sentinels' own names, so following it would remove
       // them.
       HostileInputs::writeWithMode(t.outside() / (std::string(kEntry) + ".UnInstallLog.plist"),
                                    *platform::toXmlPlist(PlistValue(PlistValue::Dict{
                                        {"Target", "/Applications/Elsewhere"},
                                        {"Installed", PlistValue(PlistValue::Array{"victim.txt", "sub"})}})),
                                    0644);
       t.writeList({{kEntry, std::string("/Applications/Elsewhere/") + kEntry + ".UnInstallLog.plist"}});
       platform::discard(t.componentUninstall("Codec"), "refused or not, the outside must stay untouched");
       return std::string();
     }},
    {"APackagesLinkFollowedByASecondPackage",
     [](HostileInputs& t) {
       platform::discard(
           t.componentInstall(codec({{"InstallItems", {"link", "Codec ReadMe.txt"}}}),
                              {{"link", {{"link", t.outside().string()}}}, {"Codec ReadMe.txt", "one"}}),
           "the first package only plants the link; the second is the test");
       // Another component with the same folder, so its item link/victim.txt would be written
       // through whatever link the first package left there.
       int status = t.componentInstall(codec({{"ItemName", "Second"}, {"InstallItems", {"link/victim.txt"}}}),
                                       {{"link/victim.txt", "planted"}});
       return status == 100 ? std::string() : "second package status " + std::to_string(status);
     }},
    {"UninstallListEntryNamingAnotherComponentsLog",
     [](HostileInputs& t) {
       if (int status = t.componentInstall(codec(), kCodecItems); status != 200)
         return "install status " + std::to_string(status);
       // Both entries name the log of Codec. Removing Other by it would take away the files of
       // Codec, so the bundle is looked for afterwards.
       t.writeList(
           {{kEntry, std::string(kDestination) + "/" + kEntry + ".UnInstallLog.plist"},
            {"Other__for__Viewer", std::string(kDestination) + "/" + kEntry + ".UnInstallLog.plist"}});
       platform::discard(t.componentUninstall("Other"), "refused or not, the other's files must stay");
       return t.exists(std::string(kDestination) + "/Codec.bundle") ? std::string()
                                                                    : std::string("Codec removed by Other");
     }},
};
TEST_P(HostileInputs, NothingOutsideWhatIsInstalledChanges) {
  const Case& c = GetParam();
  freshMachine();
  // Taken after freshMachine, so the sentinels are compared with how they were set up, and before
  // the case plants anything.
  std::map<std::string, Node> before = sentinels();
  std::string wrong = c.run(*this);
  std::map<std::string, Node> after = sentinels();
  // Bait a case put outside itself (a log to be followed) is compared from
  // when it was put there: what it names must stay.
  for (const auto& [path, node] : after) {
    // Only new paths with UnInstallLog in their name are let through. Anything else a case adds to
    // the sentinels still counts as a difference.
    if (!before.count(path) && path.find("UnInstallLog") != std::string::npos) before[path] = node;
  }
  // Both are EXPECT, so a case that changed the outside and also reported wrongly shows both.
  EXPECT_EQ(describe(before, after), "");
  EXPECT_EQ(wrong, "");
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HostileInputs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ostrand::testing
