// The framework's two classes of the online service: the stored password's
// cipher, and the connection against the test service on the loopback
// address (plain, TLS with a certificate the test makes, redirects, slow
// answers).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <thread>

#include "platform/sorrel/CipherData.h"
#include "platform/sorrel/Connection.h"
#include "platform/sorrel/Secret.h"
#include "tests/Prj/registration/ServiceSupport.h"
#include "tests/support/TempDir.h"

namespace ostrand::testing {
namespace {

using nlohmann::json;
using sorrel::ZEPR_CipherData;
using sorrel::ZEPR_Connection;

constexpr const char* kPassphrase = "test passphrase";

std::string plain(const ZEPR_CipherData& data) {
  auto secret = data.plaintext();
  return secret ? std::string(secret->view()) : std::string("<none>");
}

TEST(CipherData, StoredPasswordsComeBackWhole) {
  // The empty password has to come back as an empty string, not as a refusal. The others cover
  // markup characters, multi-byte UTF-8 and a length of 300.
  for (std::string password :
       {std::string(""), std::string("p&ss<word>"), std::string("Grüße ✓"), std::string(300, 'x')}) {
    auto stored = ZEPR_CipherData::ciphertextWithPlaintext(password, 2, kPassphrase);
    ASSERT_TRUE(stored) << password;
    EXPECT_EQ(plain(ZEPR_CipherData(platform::PlistValue(*stored), 2, kPassphrase)), password);
    // Two stores of one password differ (a fresh nonce each time).
    EXPECT_NE(*stored, *ZEPR_CipherData::ciphertextWithPlaintext(password, 2, kPassphrase));
  }
}

TEST(CipherData, AnythingButTheRightStoredFormGivesNoPlaintext) {
  std::string stored = *ZEPR_CipherData::ciphertextWithPlaintext("secret", 2, kPassphrase);
  std::string flipped = stored;
  // Replaces the sixth character by one that surely differs from it and is still a base64 letter,
  // so this case tests altered content and not a broken encoding, which "@@@@" covers.
  flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    platform::PlistValue value;
    int version;
    std::string passphrase;
  };
  const Case cases[] = {
      {"wrong passphrase", stored, 2, "another"},
      {"passphrase cut short", stored, 2, "test passphras"},
      {"passphrase one letter longer", stored, 2, "test passphrase!"},
      {"no passphrase", stored, 2, ""},
      {"other version", stored, 1, kPassphrase},
      {"changed byte", flipped, 2, kPassphrase},
      {"cut short", stored.substr(0, 20), 2, kPassphrase},
      {"not base64", std::string("@@@@"), 2, kPassphrase},
      {"empty", std::string(), 2, kPassphrase},
      {"a number", platform::PlistValue(int64_t{5}), 2, kPassphrase},
      {"too long", std::string(8000, 'A'), 2, kPassphrase},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain(ZEPR_CipherData(c.value, c.version, c.passphrase)), "<none>") << c.what;
    // Whatever was tried before, the right passphrase still opens it.
    EXPECT_EQ(plain(ZEPR_CipherData(platform::PlistValue(stored), 2, kPassphrase)), "secret") << c.what;
  }
}

TEST(CipherData, TheSettingGivesThePassphrase) {
  std::string stored = *ZEPR_CipherData::ciphertextWithPlaintext("from settings", 2, kPassphrase);
  // Without a third argument the passphrase is expected from this variable. The same stored text
  // is tried again after unsetenv, which shows that no earlier passphrase is remembered and no
  // built-in one opens it.
  setenv("ZEP_SIGNIN_PASSPHRASE", kPassphrase, 1);
  EXPECT_EQ(plain(ZEPR_CipherData(platform::PlistValue(stored), 2)), "from settings");
  unsetenv("ZEP_SIGNIN_PASSPHRASE");
  EXPECT_EQ(plain(ZEPR_CipherData(platform::PlistValue(stored), 2)), "<none>");
}

TEST(Connection, ConfidentialAddressesAreHttpsOrThisMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"https://zep.example.com/register", true},
      {"http://127.0.0.1:8080/register", true},
      {"http://127.3.4.5/x", true},
      {"http://localhost/x", true},
      {"http://[::1]:99/x", true},
      {"http://zep.example.com/register", false},
      {"http://128.0.0.1/x", false},
      {"http://localhost.example.com/x", false},
      {"ftp://127.0.0.1/x", false},
      {"not an address", false},
  };
  for (const auto& [url, confidential] : cases)
    EXPECT_EQ(ZEPR_Connection::isConfidentialAddress(url), confidential) << url;
}

// The chain of addresses that led to a registration address: the first
// directory, the second, the registration itself.
TEST(Connection, ASecretGoesOnlyAlongAChainNobodyCouldHaveChanged) {
  using Chain = std::vector<std::string>;
  const std::pair<Chain, bool> cases[] = {
      {{"https://a.example/dir", "https://b.example/nbe", "https://c.example/register"}, true},
      {{"http://127.0.0.1:80/dir", "http://127.0.0.1:81/nbe", "https://127.0.0.1:82/register"}, true},
      {{"http://[::1]:80/dir", "http://[::1]:80/nbe", "http://[::1]:80/register"}, true},
      // A directory in the clear names another host, https or not.
      {{"http://a.example/dir", "https://b.example/nbe", "https://c.example/register"}, false},
      {{"https://a.example/dir", "http://b.example/nbe", "https://c.example/register"}, false},
      {{"http://127.0.0.1:80/dir", "http://127.0.0.1:80/nbe", "https://localhost:443/register"}, false},
      {{"http://127.0.0.1:80/dir", "http://127.0.0.1:80/nbe", "https://zep.example.com/register"}, false},
      {{"http://127.0.0.1:80/dir", "http://127.0.0.2:80/nbe", "http://127.0.0.2:80/register"}, false},
      // A name is not this machine for certain.
      {{"http://localhost/dir", "http://localhost/nbe", "http://localhost/register"}, false},
      {{"https://a.example/dir", "https://b.example/nbe", "ftp://c.example/register"}, false},
      {{"https://a.example/dir", "not an address", "https://c.example/register"}, false},
      {{}, false},
  };
  for (const auto& [chain, confidential] : cases) {
    std::string text;
    for (const std::string& url : chain) text += url + " ";
    EXPECT_EQ(ZEPR_Connection::isConfidentialChain(chain), confidential) << text;
  }
}

TEST(NoCoreDumps, TheProcessIsNotDumpableWhileAGuardLives) {
  // The process has to start out dumpable, or the return to 1 at the end would prove nothing about
  // the guards.
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  {
    sorrel::NoCoreDumps outer;
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    {
      sorrel::NoCoreDumps inner;
      EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    }
    // The inner one going does not end the outer one's protection.
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  }
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
}

class ConnectionWithService : public ::testing::Test {
 protected:
  // The environment belongs to the whole process. Clearing it here also covers a test that an
  // ASSERT ended early, so no time-out or CA file reaches the next test.
  void TearDown() override {
    unsetenv("ZEP_CA_FILE");
    unsetenv("ZEP_REQUEST_TIMEOUT");
  }
  // A status of 0 means that no response came back; body is empty as an optional when the request
  // failed, which differs from an answer with an empty text.
  struct Outcome {
    std::optional<std::string> body;
    long status = 0;
    std::string error;
  };
  // Blocks until the request ends. It is static and makes its own connection on each call, so the
  // cancelling test can run it on a worker thread.
  static Outcome get(const std::string& url) {
    auto c = ZEPR_Connection::connectionWithURL(url, 11, "Trellis/1.0(Macintosh)", 60);
    std::optional<sorrel::HTTPURLResponse> response;
    Outcome out;
    auto body = c->getSynchronousWithParams(nullptr, &response, &out.error);
    if (body) out.body = std::string(body->begin(), body->end());
    if (response) out.status = response->statusCode;
    return out;
  }
  testsupport::TempDir dir;
};

TEST_F(ConnectionWithService, GetAndPostCarryTheClientInformationAndTheBody) {
  TestService service(
      dir.path(),
      {{"requests", 2}, {"routes", {route("GET", "/d", 200, "<d/>"), route("POST", "/p", 201, "<p/>")}}});
  ASSERT_TRUE(service.started());
  Outcome got = get(service.base() + "/d");
  EXPECT_EQ(got.body, "<d/>");
  EXPECT_EQ(got.status, 200);
  auto c = ZEPR_Connection::connectionWithURL(service.base() + "/p", 11, "Trellis/1.0(Macintosh)", 60);
  std::optional<sorrel::HTTPURLResponse> response;
  // The body is already XML and must arrive unchanged: the service is expected to report
  // "<a>&amp;</a>", not a second escaping. This call also passes null for the error text.
  auto body = c->postSynchronousWithParams(nullptr, "text/xml", "<a>&amp;</a>", &response, nullptr);
  ASSERT_TRUE(body);
  EXPECT_EQ(std::string(body->begin(), body->end()), "<p/>");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode, 201);
  // Read only after both calls, since it waits for the service to end; the description's count of
  // 2 matches the GET and the POST.
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Trellis/1.0(Macintosh)");
  EXPECT_EQ(requests[1]["method"], "POST");
  EXPECT_EQ(requests[1]["headers"]["Content-Type"], "text/xml");
  EXPECT_EQ(requests[1]["body"], "<a>&amp;</a>");
}

TEST_F(ConnectionWithService, ARedirectIsHandedBackNotFollowed) {
  json redirect = route("GET", "/old", 302, "");
  // The port is unknown until the service runs, so the description holds the placeholder {base}
  // instead of an address.
  redirect["headers"] = {{"Location", "{base}/new"}};
  TestService service(
      dir.path(),
      {{"requests", 1}, {"timeLimit", 5}, {"routes", {redirect, route("GET", "/new", 200, "x")}}});
  ASSERT_TRUE(service.started());
  // Had the redirect been followed, the status would come from /new or the list would hold a
  // request for it.
  EXPECT_EQ(get(service.base() + "/old").status, 302);
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["request"], "/old");
}

TEST_F(ConnectionWithService, ASlowAnswerEndsAtTheTimeOut) {
  // Half a second against an answer held back for three: finishing in under three seconds shows
  // that the time-out ended the wait, not the answer.
  setenv("ZEP_REQUEST_TIMEOUT", "0.5", 1);
  TestService service(
      dir.path(), {{"requests", 1}, {"timeLimit", 10}, {"routes", {route("GET", "/slow", 200, "late", 3)}}});
  ASSERT_TRUE(service.started());
  auto started = std::chrono::steady_clock::now();
  Outcome got = get(service.base() + "/slow");
  EXPECT_FALSE(got.body);
  EXPECT_FALSE(got.error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST_F(ConnectionWithService, CancellingEndsARequestUnderWayAndNotLaterOnes) {
  TestService service(dir.path(),
                      {{"requests", 2},
                       {"timeLimit", 10},
                       {"routes", {route("GET", "/slow", 200, "late", 8), route("GET", "/d", 200, "now")}}});
  ASSERT_TRUE(service.started());
  Outcome slow;
  auto started = std::chrono::steady_clock::now();
  std::thread worker([&] { slow = get(service.base() + "/slow"); });
  // Gives the worker time to get its request under way, as the cancel is meant to hit a running
  // one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ZEPR_Connection::cancelPendingRequests();
  // The worker writes slow, so it must be joined before slow is read. Ending within four seconds,
  // against a delay of eight, shows that the cancel took effect.
  worker.join();
  EXPECT_FALSE(slow.body);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  // A cancel must not stick: a request made afterwards gets its answer.
  EXPECT_EQ(get(service.base() + "/d").body, "now");
}

TEST_F(ConnectionWithService, TlsIsVerifiedAgainstTheStoreAndTheExtraCaFile) {
  Certificate cert = makeCertificate(dir.path() + "/tls");
  ASSERT_FALSE(cert.certificate.empty()) << "the openssl command could not make a certificate";
  TestService service(dir.path(), {{"tls", {{"certificate", cert.certificate}, {"key", cert.key}}},
                                   {"requests", 1},
                                   {"timeLimit", 10},
                                   {"routes", {route("GET", "/d", 200, "secret")}}});
  ASSERT_TRUE(service.started());
  ASSERT_EQ(service.base().rfind("https://", 0), 0u);
  // Unknown to the system's store: refused before any request is made.
  Outcome unknown = get(service.base() + "/d");
  EXPECT_FALSE(unknown.body);
  EXPECT_FALSE(unknown.error.empty());
  // The certificate is self-signed, so the file the service presents can also serve as the CA
  // file.
  setenv("ZEP_CA_FILE", cert.certificate.c_str(), 1);
  // Trusted, but the name does not match the certificate's.
  std::string byName = service.base();
  byName.replace(byName.find("127.0.0.1"), 9, "localhost");
  EXPECT_FALSE(get(byName + "/d").body);
  EXPECT_EQ(get(service.base() + "/d").body, "secret");
  // Three attempts, one request: the two refused ones ended before any HTTP was sent.
  EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace ostrand::testing
