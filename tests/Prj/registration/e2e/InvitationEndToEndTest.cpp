// The invitation page at the end of real runs: the installer started by the
// parent installer with the online-service switch on, headless, answering
// the page from its answers, and the test service on the loopback address
// playing the online service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Discard.h"
#include "platform/foundation/Plist.h"
#include "tests/Prj/registration/ServiceSupport.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RunSupport.h"
#include "tools/discmaker/DiscMaker.h"

namespace ostrand::testing {

using namespace testsupport;
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both labels are used twice, as button titles in the plist and as the answers a run is given, so
// the two uses have to stay identical.
constexpr const char* kYes = "Register me";
constexpr const char* kNo = "Not now";
// The same address twice: as written inside the XML answer, with the ampersand escaped, and as it
// must reach the open command once the answer is parsed.
constexpr const char* kWelcome = "http://zep.example.com/welcome?id=7&amp;lang=en";
constexpr const char* kWelcomeText = "http://zep.example.com/welcome?id=7&lang=en";
// Every run here installs an empty list, so it ends in failure by its exit
// status whatever the invitation pages did: nothing was installed.
constexpr int kNothingInstalled = 1;

// What one run left behind. The status is -1 before a run and -2 when the parent installer did not
// end in time, so neither can pass for kNothingInstalled.
struct InvitationRun {
  int status = -1;
  std::vector<json> transcript;
  std::vector<json> requests;
  std::vector<std::string> opened;  // what the open command was given

  // Keeps the order of the transcript, which the page and dialog checks depend on.
  std::vector<json> of(const std::string& kind) const {
    std::vector<json> out;
    for (const json& line : transcript)
      if (line.value("kind", "") == kind) out.push_back(line);
    return out;
  }
  // The pages shown, in order.
  std::vector<std::string> pages() const {
    std::vector<std::string> out;
    for (const json& line : of("page")) out.push_back(line.value("id", ""));
    return out;
  }
  // A dialog without text still adds an empty entry, so an unexpected one cannot slip past a check
  // that there were none.
  std::vector<std::string> dialogTexts() const {
    std::vector<std::string> out;
    for (const json& line : of("dialog")) out.push_back(line.value("text", ""));
    return out;
  }
};

class Invitation : public ::testing::Test {
 protected:
  // A sign-in file written by the support tool, password on standard input.
  void signIn(const std::string& kind, const std::string& login, const std::string& password, int accessed) {
    std::string home = machine().real("/Users/tester").string();
    fs::create_directories(home);
    // The password goes in through a file on standard input, which keeps it out of the command
    // line and out of the failure message below that prints the command. The file is removed as
    // soon as the tool has read it.
    std::ofstream(machine().dir() / "password") << password << "\n";
    std::string command = std::string(ZEP_USERINFO_PROGRAM) + " --home '" + home + "' --kind " + kind +
                          " --login '" + login + "' --accessed " + std::to_string(accessed) +
                          " --settings '" + OSTRAND_SETTINGS_PLIST + "' < '" +
                          (machine().dir() / "password").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove(machine().dir() / "password");
  }

  json zepPlist(const std::string& url, json extra = json::object()) {
    json plist = {{"URL", url}, {"YesLabel", kYes}, {"NoLabel", kNo}};
    // Keys in extra replace those of the same name, so a test can add a message or override a
    // label.
    plist.update(extra);
    return plist;
  }

  // One run of an empty install list that ends normally, with "ZEP.plist"
  // (when given) beside the list.
  InvitationRun run(const std::optional<json>& zep, const std::vector<std::string>& answers,
                    std::map<std::string, std::string> env = {}, TestService* service = nullptr,
                    const std::string& zepSwitch = "1") {
    json description = disc({});
    if (zep) {
      auto text = platform::toXmlPlist(discmaker::plistFromJson(*zep));
      description["files"] = {{"/Users/Shared/Install/ZEP.plist", *text}};
    }
    makeDiscIn(machine(), description);
    std::string record = (machine().dir() / "opened.txt").string();
    // The shell takes the record file as $0 and the address to open as $1. Each address is
    // appended on a line of its own, and the quotes around $1 keep characters such as ? and & from
    // being interpreted.
    env["OSTRAND_OPEN_COMMAND"] = "/bin/sh -c 'printf \"%s\\n\" \"$1\" >> \"$0\"' " + record;
    std::vector<std::string> args = {
        "--installer", appPath("Ostrand"), "--list",    kListPath, "--area", "Europe",
        "--zep",       zepSwitch,          "--country", "3",       "--wait"};
    PeerProcess hub(executableOf("HUB"), args, runEnvironment(machine(), answers, env));
    platform::discard(hub.remainingLines(), "read to the end so the hub never blocks on a full pipe");
    // Comes after the output has been read to its end; no status within a minute is recorded as
    // -2.
    auto status = hub.wait(std::chrono::seconds(60));
    InvitationRun out;
    out.status = status ? *status : -2;
    out.transcript = machine().transcript();
    // Asked only after the installer has ended, because it waits for the service to stop. Tests
    // that expect no request at the service pass null and skip that wait.
    if (service) out.requests = service->requests();
    // When nothing was opened the record does not exist, the stream fails at once and the list
    // stays empty.
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) out.opened.push_back(line);
    // For looking into a failing run: with this variable set, the whole transcript goes to
    // standard error.
    if (std::getenv("INSTALLRUN_TRACE")) {
      for (const json& line : out.transcript) std::fprintf(stderr, "%s\n", line.dump().c_str());
    }
    return out;
  }

  // The service of the usual registration: two directories and the
  // registration interface; answer is the registration answer.
  json usualService(const std::string& answer, json extra = json::object()) {
    // The three requests are the two directories and the registration. Each directory also offers
    // a 0.90 set whose address has no route. The 1.00 set stands last in the first directory and
    // first in the second, so a choice by position instead of by version would go wrong in one of
    // them. The area "EU" of the second directory is the one expected in the registration.
    json d = {{"requests", 3},
              {"timeLimit", 40},
              {"routes",
               {route("GET", "/dir", 200,
                      directoryXml("CAPI_SUCCESS",
                                   {{"0.90", "NBE", "{base}/old-nbe"}, {"1.00", "NBE", "{base}/nbe"}})),
                route("GET", "/nbe", 200,
                      directoryXml(
                          "CAPI_SUCCESS",
                          {{"1.00", "CAP-API0122", "{base}/register"}, {"0.90", "CAP-API0122", "{base}/old"}},
                          "EU")),
                route("POST", "/register", 200, answer)}}};
    // Works on top-level keys: an extra "routes" replaces the whole list instead of adding to it.
    d.update(extra);
    return d;
  }

  // A fresh machine for each case of a table.
  void freshMachine() { machine_ = std::make_unique<Machine>(); }
  // The reference is good only until freshMachine() replaces the machine, so the tests ask for it
  // again each time instead of keeping it.
  Machine& machine() { return *machine_; }
  std::unique_ptr<Machine> machine_ = std::make_unique<Machine>();
};

TEST_F(Invitation, YesRegistersThroughTheThreeRequestsAndOpensTheRegistrationPage) {
  // Both kinds are stored and marked as used, and the expected registration carries the "ic" one,
  // so it goes before "ij". Its login and password hold & and < to show that they are escaped.
  signIn("ic", "ic&<user@example.com", "p&ss<word", 1);
  signIn("ij", "ij@example.com", "ij-password", 1);
  TestService service(machine().dir() / "service",
                      usualService(registrationAnswerXml("CAPI_SUCCESS", kWelcome)));
  ASSERT_TRUE(service.started());
  // The "ZEP:" in front marks the address as a directory to ask; an address without it is opened
  // as it stands.
  InvitationRun r = run(zepPlist("ZEP:" + service.base() + "/dir"), {kYes}, {}, &service);
  EXPECT_EQ(r.status, kNothingInstalled);
  EXPECT_EQ(r.pages(), (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_EQ(r.of("choice").size(), 1u);
  EXPECT_EQ(r.of("choice")[0]["title"], kYes);
  // Opening is checked twice: the transcript shows what the installer reported, the record file
  // what the command really received.
  ASSERT_EQ(r.of("open").size(), 1u);
  EXPECT_EQ(r.of("open")[0]["address"], kWelcomeText);
  EXPECT_EQ(r.opened, std::vector<std::string>{kWelcomeText});
  EXPECT_TRUE(r.dialogTexts().empty());

  ASSERT_EQ(r.requests.size(), 3u);
  EXPECT_EQ(r.requests[0]["request"], "/dir");
  EXPECT_EQ(r.requests[1]["request"], "/nbe");
  EXPECT_EQ(r.requests[2]["request"], "/register");
  for (const json& request : r.requests)
    EXPECT_EQ(request["headers"]["User-Agent"], "Trellis/1.0(Macintosh)");
  EXPECT_EQ(r.requests[2]["method"], "POST");
  EXPECT_EQ(r.requests[2]["headers"]["Content-Type"], "text/xml");
  // Compared as a whole, so spacing and order count too. The protocol 1.00 is the version of the
  // chosen set, the area comes from the second directory, and "p&ss<word" appears escaped exactly
  // once, as "p&amp;ss&lt;word".
  EXPECT_EQ(r.requests[2]["body"],
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<registration:req_0122 xmlns:registration=\"http://ns.zep.korvid.com/registration\" "
            "xmlns:nbe=\"http://ns.zep.korvid.com/nbe\" xmlns:cap=\"http://ns.zep.korvid.com/cap\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
            "  <cap:communication>\n"
            "    <cap:protocol>1.00</cap:protocol>\n"
            "    <cap:area>EU</cap:area>\n"
            "    <cap:agent>Trellis/1.0(Macintosh)</cap:agent>\n"
            "  </cap:communication>\n"
            "  <registration:user>\n"
            "    <registration:registration_type>1</registration:registration_type>\n"
            "    <nbe:authority>\n"
            "      <nbe:email>ic&amp;&lt;user@example.com</nbe:email>\n"
            "      <nbe:password>p&amp;ss&lt;word</nbe:password>\n"
            "    </nbe:authority>\n"
            "  </registration:user>\n"
            "</registration:req_0122>\n");
  // The password appears nowhere the user or a log could see it.
  for (const json& line : r.transcript)
    EXPECT_EQ(line.dump().find("p&ss<word"), std::string::npos) << line.dump();
}

TEST_F(Invitation, NoSignInUsedSendsNoAuthority) {
  // Both sign-ins exist but have accessed 0, so neither may be sent.
  signIn("ic", "ic@example.com", "one", 0);
  signIn("ij", "ij@example.com", "two", 0);
  TestService service(machine().dir() / "service",
                      usualService(registrationAnswerXml("CAPI_SUCCESS", kWelcome)));
  ASSERT_TRUE(service.started());
  InvitationRun r = run(zepPlist("ZEP:" + service.base() + "/dir"), {kYes}, {}, &service);
  ASSERT_EQ(r.requests.size(), 3u);
  std::string body = r.requests[2]["body"];
  EXPECT_EQ(body.find("nbe:authority"), std::string::npos) << body;
  // The type element directly followed by the end of the user element shows that nothing stands in
  // the place of the sign-in. The registration itself still goes out and opens its page.
  EXPECT_NE(
      body.find("<registration:registration_type>1</registration:registration_type>\n  </registration:user>"),
      std::string::npos)
      << body;
  EXPECT_EQ(r.opened, std::vector<std::string>{kWelcomeText});
}

TEST_F(Invitation, ServiceAnswersThatStillOpenAPage) {
  struct Case {
    const char* what;
    json service;
    size_t requests;
    std::string opened;
  };
  std::string maintenance = directoryXml("CAPI_OUT_SERVICE", {});
  // A replacement of length 0 is an insertion: the maintenance address lands just before the end
  // of the status element, because directoryXml() has no parameter for extra status content.
  maintenance.replace(maintenance.find("</cap:status>"), 0,
                      "<cap:maintenance_url>http://zep.example.com/maintenance</cap:maintenance_url>");
  // One request only, since an out-of-service answer at the first directory ends the exchange; its
  // maintenance address is opened instead.
  json outOfService = {
      {"requests", 1}, {"timeLimit", 40}, {"routes", {route("GET", "/dir", 200, maintenance)}}};
  json olderSets = usualService(registrationAnswerXml("CAPI_SUCCESS", "http://zep.example.com/older"));
  // Neither set is 1.00 here, so version cannot decide between them. "/first" has no route, and
  // only the later set leads to the registration.
  olderSets["routes"][1] = route("GET", "/nbe", 200,
                                 directoryXml("CAPI_SUCCESS", {{"0.90", "CAP-API0122", "{base}/first"},
                                                               {"0.90", "CAP-API0122", "{base}/register"}}));
  const Case cases[] = {
      {"out of service at the first directory", outOfService, 1, "http://zep.example.com/maintenance"},
      {"authorisation error with an open address",
       usualService(registrationAnswerXml("CAPI_AUTHORI_ERR", "http://zep.example.com/sign-in")), 3,
       "http://zep.example.com/sign-in"},
      {"only 0.90 sets: the later one", olderSets, 3, "http://zep.example.com/older"},
  };
  for (const Case& c : cases) {
    // Each case needs an empty transcript and record file, or the pages and addresses of the case
    // before would be counted again.
    freshMachine();
    TestService service(machine().dir() / "service", c.service);
    ASSERT_TRUE(service.started()) << c.what;
    InvitationRun r = run(zepPlist("ZEP:" + service.base() + "/dir"), {kYes}, {}, &service);
    EXPECT_EQ(r.status, kNothingInstalled) << c.what;
    EXPECT_EQ(r.requests.size(), c.requests) << c.what;
    EXPECT_EQ(r.opened, std::vector<std::string>{c.opened}) << c.what;
    EXPECT_EQ(r.pages(), (std::vector<std::string>{"1", "2", "3"})) << c.what;
    // A registration body exists only in the cases that get as far as the third request.
    if (c.requests == 3) {
      std::string body = r.requests[2]["body"];
      // Comparing the descriptions tells which case is running: the protocol named in the request
      // must follow the version of the set that was chosen, 0.90 for the older sets and 1.00
      // otherwise.
      EXPECT_NE(body.find(olderSets == c.service ? "<cap:protocol>0.90</cap:protocol>"
                                                 : "<cap:protocol>1.00</cap:protocol>"),
                std::string::npos)
          << c.what;
    }
  }
}

TEST_F(Invitation, AnHttpsServiceTrustedThroughTheCaSettingRegisters) {
  // Only an "ij" sign-in exists here, and its password is expected in the registration, so this
  // run also covers the case without an "ic" one.
  signIn("ij", "ij@example.com", "secret", 1);
  Certificate cert = makeCertificate(machine().dir() / "tls");
  ASSERT_FALSE(cert.certificate.empty());
  json description = usualService(registrationAnswerXml("CAPI_SUCCESS", kWelcome));
  description["tls"] = {{"certificate", cert.certificate}, {"key", cert.key}};
  TestService service(machine().dir() / "service", description);
  ASSERT_TRUE(service.started());
  ASSERT_EQ(service.base().rfind("https://", 0), 0u);
  // The installer is a separate process, so the CA file has to travel in the environment given to
  // the run; setting it in the test alone is not what this relies on.
  InvitationRun r =
      run(zepPlist("ZEP:" + service.base() + "/dir"), {kYes}, {{"ZEP_CA_FILE", cert.certificate}}, &service);
  EXPECT_EQ(r.status, kNothingInstalled);
  ASSERT_EQ(r.requests.size(), 3u);
  EXPECT_NE(r.requests[2]["body"].get<std::string>().find("<nbe:password>secret</nbe:password>"),
            std::string::npos);
  EXPECT_EQ(r.opened, std::vector<std::string>{kWelcomeText});
}

TEST_F(Invitation, FailedRegistrationsWarnAndKeepTheInvitationPage) {
  struct Case {
    const char* what;
    json service;
    std::map<std::string, std::string> env;
    size_t requests;
  };
  // The registration answer is left empty because no case here ends with one that counts: the 302
  // replaces it, and the others fail earlier.
  json redirect = usualService("");
  redirect["routes"][2] = route("POST", "/register", 302, "");
  // Nothing answers at "/elsewhere", and the count of three requests shows that the registration
  // is not sent on to it.
  redirect["routes"][2]["headers"] = {{"Location", "{base}/elsewhere"}};
  json serverError = usualService("");
  // The failure at the first directory must stop the exchange, so the service expects a single
  // request.
  serverError["requests"] = 1;
  serverError["routes"][0]["status"] = 500;
  json slow = usualService("");
  slow["requests"] = 2;
  // Five seconds of delay against the one-second time-out set in the table below; the registration
  // is never reached.
  slow["routes"][1]["delay"] = 5;
  std::vector<Case> cases = {
      {"302 on the registration", redirect, {}, 3},
      {"500 on the first directory", serverError, {}, 1},
      {"time-out on the second directory", slow, {{"ZEP_REQUEST_TIMEOUT", "1"}}, 2},
  };
  // An HTTPS service whose certificate nobody trusts: refused before any request.
  json untrusted = usualService("");
  untrusted["timeLimit"] = 15;
  // Zero requests also marks this case for the loop, which then adds TLS to the description. No CA
  // file is set in its environment, and that is what makes the certificate unknown.
  cases.push_back({"unknown certificate", untrusted, {}, 0});
  for (Case& c : cases) {
    freshMachine();
    // Made here and not in the table, because the certificate lies in the directory of the machine
    // that was just created for this case.
    if (c.requests == 0) {
      Certificate cert = makeCertificate(machine().dir() / "tls");
      ASSERT_FALSE(cert.certificate.empty());
      c.service["tls"] = {{"certificate", cert.certificate}, {"key", cert.key}};
    }
    TestService service(machine().dir() / "service", c.service);
    ASSERT_TRUE(service.started()) << c.what;
    // Yes fails; the warning takes its default button; then the page is
    // answered again and, its answers used up, left with no.
    auto started = std::chrono::steady_clock::now();
    // The untrusted service gets no request to report, so the run is not given it and does not
    // wait for its list.
    InvitationRun r =
        run(zepPlist("ZEP:" + service.base() + "/dir"), {kYes}, c.env, c.requests == 0 ? nullptr : &service);
    EXPECT_EQ(r.status, kNothingInstalled) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.what;
    if (c.requests > 0) {
      EXPECT_EQ(r.requests.size(), c.requests) << c.what;
    }
    EXPECT_TRUE(r.opened.empty()) << c.what;
    EXPECT_TRUE(r.of("open").empty()) << c.what;
    // In order: page 2, the choice yes, the warning, still page 2 (no other
    // page shown), the choice no with its message, then page 3.
    std::vector<std::string> order;
    // Puts three kinds of line into one list, since separate lists could not show that the warning
    // comes between the two choices. Other kinds are left out. A return to page 2 after the
    // warning adds no second "page 2".
    for (const json& line : r.transcript) {
      std::string kind = line.value("kind", "");
      if (kind == "page") order.push_back("page " + line.value("id", ""));
      if (kind == "choice") order.push_back("choice " + line.value("title", ""));
      if (kind == "dialog") order.push_back("dialog " + line.value("text", ""));
    }
    EXPECT_EQ(
        order,
        (std::vector<std::string>{
            "page 1", "page 2", std::string("choice ") + kYes,
            "dialog The registration with ZEP failed. Please try again later.", std::string("choice ") + kNo,
            "dialog You can register with ZEP at any time from the maker's web site.", "page 3"}))
        << c.what;
  }
}

// A directory that came in the clear names where the registration goes: a
// tampered one sends it to another host, here this machine under another
// name, over verified https or plain http. The password never goes there.
TEST_F(Invitation, ATamperedDirectoryInTheClearNeverSendsTheSignIn) {
  // Both ways have to fail alike: with https the other host even has a certificate the installer
  // accepts, so encryption alone must not be enough to release the password.
  for (bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "https elsewhere" : "http elsewhere");
    freshMachine();
    signIn("ic", "ic@example.com", "tampered-secret", 1);
    // The other host: it would take the registration and answer it.
    json elsewhere = {
        {"requests", 1},
        {"timeLimit", 20},
        {"routes", {route("POST", "/register", 200, registrationAnswerXml("CAPI_SUCCESS", kWelcome))}}};
    std::map<std::string, std::string> env;
    if (tls) {
      // Issued for the name and trusted through the CA file below, so the TLS connection itself
      // would succeed and a refusal must come from the chain of addresses.
      Certificate cert = makeCertificate(machine().dir() / "tls", "localhost");
      ASSERT_FALSE(cert.certificate.empty());
      elsewhere["tls"] = {{"certificate", cert.certificate}, {"key", cert.key}};
      env["ZEP_CA_FILE"] = cert.certificate;
    }
    TestService other(machine().dir() / "other", elsewhere);
    ASSERT_TRUE(other.started());
    std::string otherAddress = other.base();
    otherAddress.replace(otherAddress.find("127.0.0.1"), 9, "localhost");

    json tampered = usualService("");
    // Two requests, the directories; the registration would go to the other service.
    tampered["requests"] = 2;
    tampered["timeLimit"] = 20;
    // The first directory stays as usual and only the second is changed, so the wrong address
    // turns up at the last step, after two answers that look normal.
    tampered["routes"][1] =
        route("GET", "/nbe", 200,
              directoryXml("CAPI_SUCCESS", {{"1.00", "CAP-API0122", otherAddress + "/register"}}));
    TestService service(machine().dir() / "service", tampered);
    ASSERT_TRUE(service.started());
    InvitationRun r = run(zepPlist("ZEP:" + service.base() + "/dir"), {kYes}, env, &service);
    EXPECT_EQ(r.status, kNothingInstalled);
    EXPECT_EQ(r.requests.size(), 2u);
    EXPECT_TRUE(r.opened.empty());
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(r.dialogTexts().empty());
    EXPECT_EQ(r.dialogTexts().front(), "The registration with ZEP failed. Please try again later.");
    // Reading the list waits for the other service to stop. No request at all passes, and so would
    // one without the password: the rule tested is that the secret stays away from this host.
    for (const json& request : other.requests())
      EXPECT_EQ(request.dump().find("tampered-secret"), std::string::npos) << request.dump();
  }
}

TEST_F(Invitation, AnAddressWithoutTheServiceMarkIsOpenedDirectly) {
  // No service is started for this test: with no "ZEP:" in front there is no directory to ask, and
  // the address of the plist must reach the open command unchanged.
  InvitationRun r = run(zepPlist("https://zep.example.com/join"), {kYes});
  EXPECT_EQ(r.status, kNothingInstalled);
  EXPECT_EQ(r.opened, std::vector<std::string>{"https://zep.example.com/join"});
  EXPECT_EQ(r.pages(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(r.dialogTexts().empty());
}

TEST_F(Invitation, NoShowsTheMessageOfZepPlistOrTheStringTables) {
  const std::string standard = "You can register with ZEP at any time from the maker's web site.";
  // A missing message and an empty one both have to fall back to the standard text; only a
  // non-empty one replaces it.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, standard},
      {std::string(""), standard},
      {std::string("See you at ZEP soon."), "See you at ZEP soon."}};
  for (const auto& [message, shown] : cases) {
    freshMachine();
    json extra = json::object();
    // Without a message the key is left out altogether, which is a different case from a key with
    // an empty text.
    if (message) extra["NoMessage"] = *message;
    // The test starts nothing behind this address. Answering no has to work without it and must
    // lead to the message alone.
    InvitationRun r = run(zepPlist("ZEP:http://127.0.0.1:9/never", extra), {kNo});
    EXPECT_EQ(r.status, kNothingInstalled);
    auto dialogs = r.of("dialog");
    // With exactly one dialog, neither a warning about a failed registration nor a second message
    // can have been shown.
    ASSERT_EQ(dialogs.size(), 1u) << shown;
    EXPECT_EQ(dialogs[0]["window"], "ZEPMessageWindow");
    EXPECT_EQ(dialogs[0]["text"], shown);
    EXPECT_EQ(dialogs[0]["buttons"], json({"OK"}));
    EXPECT_TRUE(r.opened.empty());
    EXPECT_EQ(r.pages(), (std::vector<std::string>{"1", "2", "3"}));
  }
}

TEST_F(Invitation, PageTwoOnlyWithTheSwitchAndAnAddress) {
  // The online-service switch off, and a "ZEP.plist" without "URL".
  const std::pair<std::string, json> cases[] = {{"0", zepPlist("https://zep.example.com/join")},
                                                {"1", json{{"YesLabel", kYes}}}};
  for (const auto& [zepSwitch, plist] : cases) {
    freshMachine();
    // No answers are given, as page 2 and its choice are not expected to appear. The first case
    // has a full plist but the switch at 0, the second has the switch at 1 but no address.
    InvitationRun r = run(plist, {}, {}, nullptr, zepSwitch);
    EXPECT_EQ(r.status, kNothingInstalled);
    EXPECT_EQ(r.pages(), (std::vector<std::string>{"1", "3"})) << zepSwitch;
    // Shows that the run went on to its results, so page 2 is missing because it was skipped and
    // not because the run broke off.
    ASSERT_FALSE(r.of("results").empty());
  }
}

// The updater's run ends at once, in the real windows as headless: no
// invitation, no result page, and the updater hears 'AuPr'.
TEST_F(Invitation, ARunStartedByTheUpdaterFinishesAtOnceInTheRealWindows) {
  // Plays the updater and has to run first: the number in its "listening" line is needed for the
  // arguments of the installer.
  PeerProcess deltaflow(executableOf("Deltaflow"), {"--listen-only", "--count", "1"}, machine().env());
  auto listening = deltaflow.lineWith("listening");
  ASSERT_TRUE(listening);
  json description = disc({});
  description["files"] = {
      {"/Users/Shared/Install/ZEP.plist",
       *platform::toXmlPlist(discmaker::plistFromJson(zepPlist("https://zep.example.com/join")))}};
  makeDiscIn(machine(), description);
  // Selects the Qt windows and draws them offscreen, so the real window code runs without a
  // display.
  std::map<std::string, std::string> env = {{"OSTRAND_UI", "qt"}, {"QT_QPA_PLATFORM", "offscreen"}};
  // Does not use run(), whose arguments are fixed: here "--" and the updater's process number
  // follow the usual ones.
  std::vector<std::string> args = {"--installer", appPath("Ostrand"),
                                   "--list",      kListPath,
                                   "--area",      "Europe",
                                   "--zep",       "1",
                                   "--country",   "3",
                                   "--wait",      "--",
                                   "/ProcessID",  std::to_string(listening->value("listening", 0))};
  PeerProcess hub(executableOf("HUB"), args, runEnvironment(machine(), {}, env));
  platform::discard(hub.remainingLines(), "read to the end so the hub never blocks on a full pipe");
  auto status = hub.wait(std::chrono::seconds(60));
  // Only the end of the parent installer is required, not a particular exit status; the outcome is
  // checked through the event.
  ASSERT_TRUE(status);
  // Looked for after the installer has ended, with another 20 seconds allowed for the line to
  // arrive.
  auto event = deltaflow.lineWith("id", std::chrono::seconds(20));
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["class"], "Korv");
  EXPECT_EQ((*event)["id"], "AuPr");
  EXPECT_EQ((*event)["params"]["AuEp"]["value"], 0);
  std::vector<std::string> pages;
  // The switch is on and the plist has an address, so page 2 would be shown in an ordinary run;
  // here the list must stop at page 1.
  for (const json& line : machine().transcriptOf("page")) pages.push_back(line.value("id", ""));
  EXPECT_EQ(pages, std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace ostrand::testing
