// The registration's own logic in this process: the sign-in data, the
// request document, reading the service's answers, the banner's placement,
// and the exchange's refusal to send a sign-in in the clear.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "Prj/registration/RequestDocument.h"
#include "Prj/registration/ZEPView.h"
#include "Prj/services/MIGetInfo.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Xml.h"
#include "platform/sorrel/CipherData.h"
#include "platform/workspace/DocumentOpening.h"
#include "tests/Prj/registration/ServiceSupport.h"
#include "tests/support/TempDir.h"

namespace ostrand::testing {
namespace {

using platform::PlistValue;
using platform::XmlDocument;

// Used both to encrypt the stored passwords and, through the environment, by the code that
// decrypts them. The two must match or the expected passwords don't come back.
constexpr const char* kPassphrase = "registration test";

// Gives each test its own empty root directory. The MIGetInfo object is shared by the whole
// process, so a test's starting state comes from the files and environment set here.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OSTRAND_ROOT", dir.path().c_str(), 1);
    setenv("HOME", "/Users/tester", 1);
    setenv("ZEP_SIGNIN_PASSPHRASE", kPassphrase, 1);
  }
  void TearDown() override {
    unsetenv("OSTRAND_ROOT");
    unsetenv("ZEP_SIGNIN_PASSPHRASE");
  }
  // The kind becomes part of the file name: "ic" gives com.korvid.ic_zepuserinfo.plist. The path
  // has no leading slash because it lies below the temporary root, where HOME as /Users/tester is
  // looked up.
  void writeSignIn(const std::string& kind, const PlistValue& value) {
    std::string path = "Users/tester/Library/Preferences/com.korvid." + kind + "_zepuserinfo.plist";
    dir.write(path, "");
    ASSERT_TRUE(platform::writePlistFile(dir / path, value).ok());
  }
  // A sign-in as it is stored: the login name is plain, the password is ciphertext under
  // kPassphrase, and the last entry tells whether the sign-in has been used.
  static PlistValue signIn(const std::string& login, const std::string& password, int accessed) {
    return PlistValue(PlistValue::Dict{
        {"ZePLoginName", login},
        {"ZePLoginPassword", *sorrel::ZEPR_CipherData::ciphertextWithPlaintext(password, 2, kPassphrase)},
        {"ZePLoginAccessed", accessed}});
  }
  // Copies the text out of the returned document, so that it stays valid after that object is
  // gone.
  static std::string request(const PlistValue& info, const std::string& directory) {
    return std::string(
        MIGetInfo::sharedMIGetInfo().createXMLString(info, directory, "Trellis/3.6(Macintosh)").view());
  }
  MIGetInfo& info = MIGetInfo::sharedMIGetInfo();
  testsupport::TempDir dir;
};

// The area is given already escaped, so it reads as "EU & Asia" once parsed and has to be escaped
// again when it goes into the request.
const std::string kSecondDirectory = directoryXml(
    "CAPI_SUCCESS", {{"1.00", "CAP-API0122", "https://zep.example.com/register"}}, "EU &amp; Asia");

// Each file's entries get a prefix from its kind: ZePLoginName in the "ij" file becomes IJ_userID,
// ZePLoginPassword becomes a _ciphertext entry and ZePLoginAccessed an _accessed one.
TEST_F(Registration, UserInformationCopiesWhatEachFileHolds) {
  // With neither file present the result is an empty dictionary, not a null value.
  EXPECT_EQ(info.dictionaryOfZEPUserInfo(), PlistValue(PlistValue::Dict{}));
  writeSignIn("ij",
              PlistValue(PlistValue::Dict{{"ZePLoginName", "ij@example.com"}, {"ZePLoginAccessed", 1}}));
  // A property list whose root is an array adds no entries and doesn't keep the "ij" file from
  // being read.
  dir.write("Users/tester/Library/Preferences/com.korvid.ic_zepuserinfo.plist", "<plist><array/></plist>");
  EXPECT_EQ(info.dictionaryOfZEPUserInfo(),
            PlistValue(PlistValue::Dict{{"IJ_userID", "ij@example.com"}, {"IJ_accessed", 1}}));
  // Entries the file lacks get no key, unknown ones such as "Other" are dropped, and the password
  // is copied as stored, without being decrypted.
  writeSignIn("ic", PlistValue(PlistValue::Dict{{"ZePLoginPassword", "stored"}, {"Other", "x"}}));
  EXPECT_EQ(info.dictionaryOfZEPUserInfo(),
            PlistValue(PlistValue::Dict{
                {"IC_ciphertext", "stored"}, {"IJ_userID", "ij@example.com"}, {"IJ_accessed", 1}}));
}

TEST_F(Registration, TheRequestDocumentHasTheServicesStructureAndEscapesEveryValue) {
  writeSignIn("ic", signIn("ic&<@example.com", "p&ss<word", 1));
  writeSignIn("ij", signIn("ij@example.com", "other", 1));
  std::string text = request(info.dictionaryOfZEPUserInfo(), kSecondDirectory);
  auto doc = XmlDocument::parse(text);
  ASSERT_TRUE(doc) << text;
  platform::XmlElement root = doc->root();
  EXPECT_EQ(root.name(), "registration:req_0122");
  // Compared as raw text, because a parsed document wouldn't show the order and exact form of the
  // namespace declarations.
  EXPECT_NE(text.find("<registration:req_0122 xmlns:registration=\"http://ns.zep.korvid.com/registration\" "
                      "xmlns:nbe=\"http://ns.zep.korvid.com/nbe\" xmlns:cap=\"http://ns.zep.korvid.com/cap\" "
                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema-instance\">"),
            std::string::npos)
      << text;
  platform::XmlElement communication = root.firstChild("cap:communication");
  EXPECT_EQ(communication.childText("cap:protocol"), "1.00");
  EXPECT_EQ(communication.childText("cap:area"), "EU & Asia");
  EXPECT_EQ(communication.childText("cap:agent"), "Trellis/3.6(Macintosh)");
  platform::XmlElement user = root.firstChild("registration:user");
  EXPECT_EQ(user.childText("registration:registration_type"), "1");
  platform::XmlElement authority = user.firstChild("nbe:authority");
  ASSERT_TRUE(authority);
  // Both sign-ins were used: the "ic" one wins.
  EXPECT_EQ(authority.childText("nbe:email"), "ic&<@example.com");
  // The request carries the decrypted password, not the stored ciphertext.
  EXPECT_EQ(authority.childText("nbe:password"), "p&ss<word");
  // The parsed values above show that nothing is lost; the raw text shows that each special
  // character is escaped exactly once.
  EXPECT_NE(text.find("<nbe:password>p&amp;ss&lt;word</nbe:password>"), std::string::npos);
  EXPECT_NE(text.find("<cap:area>EU &amp; Asia</cap:area>"), std::string::npos);
}

// The accessed flag decides which sign-in counts: an unused "ic" gives way to a used "ij", and
// with none used there is no authority element. A used sign-in that lacks an identifier, or whose
// password can't be decrypted, still gets the element, with that part empty.
TEST_F(Registration, WhichSignInTheRequestCarries) {
  struct Case {
    const char* what;
    PlistValue info;
    bool authority;
    std::string email, password;
  };
  std::string stored = *sorrel::ZEPR_CipherData::ciphertextWithPlaintext("pw", 2, kPassphrase);
  const Case cases[] = {
      {"nothing stored", PlistValue(PlistValue::Dict{}), false, "", ""},
      {"neither used",
       PlistValue(
           PlistValue::Dict{{"IC_userID", "a"}, {"IC_accessed", 0}, {"IJ_userID", "b"}, {"IJ_accessed", 0}}),
       false, "", ""},
      {"only ij used",
       PlistValue(PlistValue::Dict{{"IC_userID", "a"},
                                   {"IC_accessed", 0},
                                   {"IJ_userID", "b"},
                                   {"IJ_ciphertext", stored},
                                   {"IJ_accessed", 1}}),
       true, "b", "pw"},
      {"no identifier", PlistValue(PlistValue::Dict{{"IC_ciphertext", stored}, {"IC_accessed", 1}}), true, "",
       ""},
      {"undecipherable",
       PlistValue(PlistValue::Dict{{"IC_userID", "a"}, {"IC_ciphertext", "garbage"}, {"IC_accessed", 1}}),
       true, "a", ""},
  };
  for (const Case& c : cases) {
    std::string text = request(c.info, kSecondDirectory);
    auto doc = XmlDocument::parse(text);
    ASSERT_TRUE(doc) << c.what;
    platform::XmlElement authority = doc->root().firstChild("registration:user").firstChild("nbe:authority");
    EXPECT_EQ(static_cast<bool>(authority), c.authority) << c.what;
    // Searches the whole text too, so an authority element placed outside the user element would
    // also be noticed.
    EXPECT_EQ(text.find("nbe:authority") != std::string::npos, c.authority) << c.what;
    if (authority) {
      EXPECT_EQ(authority.childText("nbe:email"), c.email) << c.what;
      EXPECT_EQ(authority.childText("nbe:password"), c.password) << c.what;
    }
  }
}

TEST_F(Registration, TextThatXmlCannotHoldStaysWellFormed) {
  // U+0001 is not allowed in XML 1.0 even as a character reference, and the bytes FF FE are never
  // valid UTF-8. Only well-formedness is checked, not what takes the place of such characters.
  for (std::string value : {std::string("a\x01z"), std::string("\xff\xfe"), std::string("q\"'>")}) {
    std::string text(
        ostrand::buildRequestDocument({"r", "n", "c"}, {value, value, value, true, value, value}).view());
    EXPECT_TRUE(XmlDocument::parse(text)) << text;
  }
}

// The first 1.00 set wins wherever it stands; only without one is the last 0.90 set taken. In the
// first case index 1 beats both the 0.90 before it and the 1.00 after it, which gives address "b".
TEST_F(Registration, TheApiSetIsOneDotZeroFirstElseTheLastZeroDotNine) {
  struct Case {
    const char* what;
    std::vector<ApiSet> sets;
    // The index counts every set, also those without a protocol: in the third case the chosen set
    // is 1 although the one before it is passed over.
    std::optional<std::pair<size_t, std::string>> chosen;
    // Empty also when a set was chosen but its interface isn't "NBE", as in the last case.
    std::optional<std::string> nbe;
  };
  const Case cases[] = {
      {"1.00 wins over an earlier 0.90",
       {{"0.90", "NBE", "a"}, {"1.00", "NBE", "b"}, {"1.00", "NBE", "c"}},
       std::pair<size_t, std::string>{1, "1.00"},
       "b"},
      {"the later of two 0.90",
       {{"0.90", "NBE", "a"}, {"0.90", "NBE", "b"}},
       std::pair<size_t, std::string>{1, "0.90"},
       "b"},
      {"a set without protocol is passed over",
       {{"", "NBE", "a"}, {"0.90", "NBE", "b"}, {"", "NBE", "c"}},
       std::pair<size_t, std::string>{1, "0.90"},
       "b"},
      {"no known protocol", {{"2.00", "NBE", "a"}}, std::nullopt, std::nullopt},
      {"no such interface",
       {{"1.00", "CAP-API0122", "a"}},
       std::pair<size_t, std::string>{0, "1.00"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::string xml = directoryXml("CAPI_SUCCESS", c.sets);
    auto doc = XmlDocument::parse(xml);
    ASSERT_TRUE(doc) << c.what;
    EXPECT_EQ(info.searchProtocolVersionAndParentIndex(*doc), c.chosen) << c.what;
    EXPECT_EQ(info.getURLStrings(xml, "cap:cap_api_set", "NBE"), c.nbe) << c.what;
  }
}

TEST_F(Registration, AnswersAreReadByQualifiedNamesFirstStatusAndLastChild) {
  std::string answer =
      "<r xmlns:cap='urn:x' "
      "xmlns:registration='urn:y'><cap:status><cap:code>A</cap:code><cap:code>CAPI_SUCCESS"
      "</cap:code></cap:status><cap:status><cap:code>B</cap:code></cap:status><registration:open_url>one"
      "</registration:open_url><registration:open_url>two</registration:open_url>"
      "<other:open_url xmlns:other='urn:y'>three</other:open_url></r>";
  // The first status element is used and, within it, the last code, so "A" and the second status's
  // "B" are both passed over.
  EXPECT_EQ(info.searchStatus(answer, "cap:status", "cap:code"), "CAPI_SUCCESS");
  // Names are matched with their prefix as written: "three" is in the same namespace but under the
  // prefix "other", so "two" is the last match.
  EXPECT_EQ(info.searchRegistURL(answer, "registration:open_url"), "two");
  // A missing child, malformed text and an empty answer all give no value rather than an empty
  // string.
  EXPECT_EQ(info.searchStatus(answer, "cap:status", "cap:maintenance_url"), std::nullopt);
  EXPECT_EQ(info.searchStatus("<not xml", "cap:status", "cap:code"), std::nullopt);
  EXPECT_EQ(info.searchRegistURL("", "registration:open_url"), std::nullopt);
}

TEST_F(Registration, ASignInIsNeverSentInTheClearToAnotherMachine) {
  // Marked as used, so this sign-in would go into the request if one were sent.
  writeSignIn("ic", signIn("me@example.com", "secret", 1));
  // The registration interface is on an address of the documentation range:
  // nothing may be sent there, and nothing is tried.
  TestService service(
      dir.path() + "/service",
      {{"requests", 2},
       {"routes",
        {route("GET", "/dir", 200, directoryXml("CAPI_SUCCESS", {{"1.00", "NBE", "{base}/nbe"}})),
         route("GET", "/nbe", 200,
               directoryXml("CAPI_SUCCESS", {{"1.00", "CAP-API0122", "http://192.0.2.1/register"}}))}}});
  ASSERT_TRUE(service.started());
  auto started = std::chrono::steady_clock::now();
  // Two lookups lead to the registration address: /dir names /nbe, and /nbe names the plain http
  // address on another machine, where the exchange has to stop with status 1.
  PlistValue result =
      info.registerUrlDictWithZePUrl("ZEP:" + service.base() + "/dir", info.dictionaryOfZEPUserInfo());
  EXPECT_EQ(result, PlistValue(PlistValue::Dict{{"status", 1}}));
  // A connection attempt to that address would typically hang until it timed out, so a quick
  // return shows that none was made.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Both directory requests arrived, so the refusal came at the registration step and not from an
  // earlier failure.
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(Registration, OnlyWebAddressesReachTheBrowser) {
  std::string record = dir / "opened.txt";
  // The shell takes the first argument after its script as $0, here the record file, and the
  // address that openURL adds as $1. Each opened address thus becomes one line of the file.
  setenv("OSTRAND_OPEN_COMMAND", ("/bin/sh -c 'printf \"%s\\n\" \"$1\" >> \"$0\"' " + record).c_str(), 1);
  const std::pair<const char*, bool> cases[] = {
      {"https://zep.example.com/welcome?a=1&b=2", true},
      {"http://127.0.0.1:8080/x", true},
      {"file:///etc/passwd", false},
      {"-o /tmp/x", false},
      {"javascript:alert(1)", false},
      {"http://", false},
      {"", false},
      // Control characters and spaces, as a tampered disc or answer may
      // carry them, never reach the browser.
      {"https://zep.example.com/welcome\n--new-window", false},
      {"https://zep.example.com/\r\nX-Header: 1", false},
      {"https://zep.example.com/\a", false},
      {"https://zep.example.com/\x1b[2J", false},
      {"https://zep.example.com/a b", false},
      {"https://zep.example.com/a\tb", false},
      {"https://zep.example.com/\x7f", false},
      {" https://zep.example.com/", false},
  };
  std::string expected;
  for (const auto& [address, opens] : cases) {
    EXPECT_EQ(platform::openURL(address), opens) << address;
    // Collects the accepted addresses in order. Comparing them with the whole record shows that a
    // refused address never ran the command, beyond openURL returning false.
    if (opens) expected += std::string(address) + "\n";
  }
  unsetenv("OSTRAND_OPEN_COMMAND");
  std::ifstream in(record);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, expected);
}

TEST(ZEPViewPlacement, APictureFitsCentredOrScalesDownUniformly) {
  using platform::ui::Rect;
  struct Case {
    const char* what;
    platform::ui::Size view, picture;
    Rect where;
  };
  // The scale is the smaller of the two side ratios and never above 1, and the space left over is
  // split evenly. For 1080 by 150 in 540 by 150 it is 0.5, giving 540 by 75 at y = (150 - 75) / 2
  // = 37.5. A picture of no size gives an all-zero rectangle, not a centred one.
  const Case cases[] = {
      {"smaller: centred unscaled", {540, 150}, {100, 50}, {220, 50, 100, 50}},
      {"exactly the view", {540, 150}, {540, 150}, {0, 0, 540, 150}},
      {"twice as wide, as high", {540, 150}, {1080, 150}, {0, 37.5, 540, 75}},
      {"taller", {540, 150}, {100, 300}, {245, 0, 50, 150}},
      {"larger both ways, wide", {200, 100}, {800, 200}, {0, 25, 200, 50}},
      {"no picture", {200, 100}, {0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Rect r = ZEPView::placement(c.view, c.picture);
    EXPECT_DOUBLE_EQ(r.x, c.where.x) << c.what;
    EXPECT_DOUBLE_EQ(r.y, c.where.y) << c.what;
    EXPECT_DOUBLE_EQ(r.width, c.where.width) << c.what;
    EXPECT_DOUBLE_EQ(r.height, c.where.height) << c.what;
  }
}

}  // namespace
}  // namespace ostrand::testing
