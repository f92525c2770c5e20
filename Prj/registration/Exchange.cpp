// The registration exchange with the online service: two directories, then
// the registration request, each answer an XML document read by the
// qualified names of its elements. Every failure collapses into status 1.
#include <optional>
#include <string>

#include "Prj/registration/RequestDocument.h"
#include "Prj/services/MIGetInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Xml.h"
#include "platform/sorrel/CipherData.h"
#include "platform/sorrel/Connection.h"
#include "platform/sorrel/Secret.h"

namespace {

using platform::PlistValue;
using platform::XmlDocument;
using platform::XmlElement;

constexpr int kConnectionVersion = 11;
constexpr double kRequestTimeout = 60;
constexpr std::string_view kApiSet = "cap:cap_api_set";

// Anything that does not parse becomes nothing, so the search methods below treat an unreadable
// answer like one that lacks the element.
std::optional<XmlDocument> parseAnswer(const std::string& answer) {
  auto document = XmlDocument::parse(answer);
  if (!document) return std::nullopt;
  return std::move(*document);
}

// The last child of parent with that name.
XmlElement lastChild(const XmlElement& parent, std::string_view name) {
  // With no such child the empty XmlElement is returned; callers test it as false before they take
  // its text.
  auto all = parent.children(name);
  return all.empty() ? XmlElement() : all.back();
}

// Turns one request's outcome into text. No body at all, or a status other than 200, is logged and
// gives nothing; a missing response is logged as status 0. A 200 answer with an empty body still
// comes back as an empty string, which is why callers test for empty as well.
std::optional<std::string> bodyText(const std::optional<platform::Bytes>& body,
                                    const std::optional<sorrel::HTTPURLResponse>& response,
                                    const std::string& url, const std::string& error) {
  if (!body) {
    platform::logFormat(platform::LogLevel::Notice, "online service %s: %s", url, error);
    return std::nullopt;
  }
  if (!response || response->statusCode != 200) {
    platform::logFormat(platform::LogLevel::Notice, "online service %s answered with status %d", url,
                        response ? static_cast<int>(response->statusCode) : 0);
    return std::nullopt;
  }
  return std::string(body->begin(), body->end());
}

// The result dictionary that the Done callback reads: status 1 means nothing to open, status 0
// comes with the address to open.
PlistValue failure() { return PlistValue(PlistValue::Dict{{"status", 1}}); }
PlistValue success(const std::string& url) {
  return PlistValue(PlistValue::Dict{{"status", 0}, {"URL", url}});
}

// The flag is copied as found from another program's preference file, so its type is not fixed.
// Integer 1, real 1.0, the string "1" and boolean true count as set; 2, "yes" or a missing key do
// not.
bool isAccessed(const PlistValue& userInfo, std::string_view key) {
  const PlistValue* value = userInfo.get(key);
  if (value == nullptr) return false;
  if (auto i = value->integer()) return *i == 1;
  if (auto r = value->real()) return *r == 1.0;
  if (const std::string* s = value->string()) return *s == "1";
  if (auto b = value->boolean()) return *b;
  return false;
}

}  // namespace

std::string MIGetInfo::agentValue() const {
  std::string version;
  if (auto bundle = platform::Bundle::main()) version = bundle->infoString("CFBundleVersion");
  // Drops the last component of the version: "4.7.1" becomes "4.7", and "4" stays as it is.
  size_t dot = version.rfind('.');
  if (dot != std::string::npos) version.resize(dot);
  return "Trellis/" + version + "(Macintosh)";
}

// Blocks the calling thread until the answer or the time-out, so it belongs on the worker that
// RegistrationRun starts.
std::optional<std::string> MIGetInfo::getZEPResponse(const std::string& url, const std::string& agent) {
  auto connection =
      sorrel::ZEPR_Connection::connectionWithURL(url, kConnectionVersion, agent, kRequestTimeout);
  std::optional<sorrel::HTTPURLResponse> response;
  std::string error;
  auto body = connection->getSynchronousWithParams(nullptr, &response, &error);
  return bodyText(body, response, url, error);
}

std::optional<std::string> MIGetInfo::postToServer(const std::string& url, const sorrel::Secret& xmlBody,
                                                   const std::string& agent) {
  auto connection =
      sorrel::ZEPR_Connection::connectionWithURL(url, kConnectionVersion, agent, kRequestTimeout);
  std::optional<sorrel::HTTPURLResponse> response;
  std::string error;
  // The body is handed over as a view of the Secret, so no ordinary string with the password in it
  // is made here.
  auto body = connection->postSynchronousWithParams(nullptr, "text/xml", xmlBody.view(), &response, &error);
  return bodyText(body, response, url, error);
}

// Takes the first parent of that name but the last matching child in it. A missing element gives
// nothing, while an empty one gives an empty string; comparing nothing with a code is simply
// unequal.
std::optional<std::string> MIGetInfo::searchStatus(const std::string& answer, std::string_view parentName,
                                                   std::string_view childTagName) {
  auto document = parseAnswer(answer);
  if (!document) return std::nullopt;
  XmlElement parent = document->root().firstChild(parentName);
  if (!parent) return std::nullopt;
  XmlElement child = lastChild(parent, childTagName);
  if (!child) return std::nullopt;
  return child.text();
}

std::optional<std::string> MIGetInfo::searchRegistURL(const std::string& answer, std::string_view regURLTag) {
  auto document = parseAnswer(answer);
  if (!document) return std::nullopt;
  XmlElement element = lastChild(document->root(), regURLTag);
  if (!element) return std::nullopt;
  return element.text();
}

// Picks the API set to use by its exact protocol text. The first "1.00" wins at once; otherwise
// the last "0.90" is kept. Sets with 0.90, 0.90, 1.00 give index 2, and without the third they
// give index 1. The index counts sets that have no protocol too, so it can be applied directly to
// the full list of children.
std::optional<std::pair<size_t, std::string>> MIGetInfo::searchProtocolVersionAndParentIndex(
    const XmlDocument& document) {
  std::optional<std::pair<size_t, std::string>> chosen;
  auto sets = document.root().children(kApiSet);
  for (size_t i = 0; i < sets.size(); ++i) {
    XmlElement protocol = sets[i].firstChild("cap:protocol");
    if (!protocol) continue;
    std::string text = protocol.text();
    if (text == "1.00") return std::pair{i, text};
    if (text == "0.90") chosen = std::pair{i, text};
  }
  return chosen;
}

// The chosen index was counted among the kApiSet elements, so parentName has to name those same
// elements for it to point at the right set.
std::optional<std::string> MIGetInfo::getURLStrings(const std::string& answer, std::string_view parentName,
                                                    std::string_view tagValue) {
  auto document = parseAnswer(answer);
  if (!document) return std::nullopt;
  auto chosen = searchProtocolVersionAndParentIndex(*document);
  if (!chosen) return std::nullopt;
  auto sets = document->root().children(parentName);
  if (chosen->first >= sets.size()) return std::nullopt;
  std::optional<std::string> address;
  for (const XmlElement& child : sets[chosen->first].children()) {
    // Only the attribute's value is compared, not its name. The break leaves just the attribute
    // loop, so when several children match, the last one supplies the address.
    for (const auto& [name, value] : child.attributes()) {
      if (value == tagValue) {
        address = child.text();
        break;
      }
    }
  }
  return address;
}

// Fills the request from the second directory's answer and the stored sign-in. Protocol and area
// stay empty when that answer lacks them.
sorrel::Secret MIGetInfo::createXMLString(const PlistValue& userInfo, const std::string& materialXML,
                                          const std::string& agent) {
  std::string protocol;
  std::string area;
  if (auto document = parseAnswer(materialXML)) {
    if (auto chosen = searchProtocolVersionAndParentIndex(*document)) protocol = chosen->second;
    if (XmlElement a = lastChild(document->root(), "cap:area")) area = a.text();
  }
  // RequestValues holds views only, so protocol, area, agent, email and password must all live
  // until buildRequestDocument has returned.
  ostrand::RequestValues values;
  values.protocol = protocol;
  values.area = area;
  values.agent = agent;
  // Only one sign-in is sent: with both flags set, the "IC_" entries are used and the "IJ_" ones
  // ignored.
  const char* prefix = isAccessed(userInfo, "IC_accessed")   ? "IC_"
                       : isAccessed(userInfo, "IJ_accessed") ? "IJ_"
                                                             : nullptr;
  std::string email;
  std::optional<sorrel::Secret> password;
  if (prefix != nullptr) {
    values.withAuthority = true;
    email = userInfo.stringFor(std::string(prefix) + "userID");
    const PlistValue* ciphertext = userInfo.get(std::string(prefix) + "ciphertext");
    // Without an identifier neither the e-mail nor the password is sent; a
    // password that cannot be deciphered goes out empty.
    if (!email.empty() && ciphertext != nullptr) {
      password = sorrel::ZEPR_CipherData(*ciphertext, sorrel::kZEPRCipherVersion).plaintext();
    }
    values.email = email;
    values.password = password ? password->view() : std::string_view();
  }
  return ostrand::buildRequestDocument(ostrand::serviceNamespaces(), values);
}

PlistValue MIGetInfo::registerUrlDictWithZePUrl(const std::string& zepUrl, const PlistValue& userInfo) {
  // substr(4) below would throw on a shorter string. The four characters are the "ZEP:" that the
  // caller has already checked for.
  if (zepUrl.size() < 4) return failure();
  std::string agent = agentValue();

  // The result code of a directory: success goes on (nothing), anything else
  // is the result.
  auto evaluate = [this](const std::string& answer) -> std::optional<PlistValue> {
    auto code = searchStatus(answer, "cap:status", "cap:code");
    if (code == "CAPI_SUCCESS") return std::nullopt;
    if (code == "CAPI_OUT_SERVICE") {
      // A service that is out but names a maintenance page yields a success result, so that page
      // is opened in the browser.
      auto maintenance = searchStatus(answer, "cap:status", "cap:maintenance_url");
      if (maintenance && !maintenance->empty()) return success(*maintenance);
    }
    return failure();
  };

  // Each step needs the one before: the first directory names the "NBE" address, the second the
  // "CAP-API0122" address, and the request is posted there. An empty answer or address ends the
  // run.
  auto first = getZEPResponse(zepUrl.substr(4), agent);
  if (!first || first->empty()) return failure();
  if (auto result = evaluate(*first)) return *result;
  auto nbe = getURLStrings(*first, kApiSet, "NBE");
  if (!nbe || nbe->empty()) return failure();

  auto second = getZEPResponse(*nbe, agent);
  if (!second || second->empty()) return failure();
  if (auto result = evaluate(*second)) return *result;
  auto cap = getURLStrings(*second, kApiSet, "CAP-API0122");
  if (!cap || cap->empty()) return failure();

  // Same test as in createXMLString, so the checks below apply exactly when the request will have
  // an authority element. Without a sign-in the request goes out whatever the chain was.
  bool carriesSignIn = isAccessed(userInfo, "IC_accessed") || isAccessed(userInfo, "IJ_accessed");
  // The directories named the registration address: each of them must have
  // come where nobody could change it on the way.
  if (carriesSignIn && !sorrel::ZEPR_Connection::isConfidentialChain({zepUrl.substr(4), *nbe, *cap})) {
    platform::logFormat(
        platform::LogLevel::Notice,
        "registration address %s was not named over verified https alone; the sign-in is not sent", *cap);
    return failure();
  }
  // From here to the end the password is in memory, some of it in libcurl's
  // buffers that cannot be wiped.
  std::optional<sorrel::NoCoreDumps> noCoreDumps;
  // Must come before createXMLString, which deciphers the password. Being declared before request,
  // it is also destroyed after it.
  if (carriesSignIn) noCoreDumps.emplace();
  sorrel::Secret request = createXMLString(userInfo, *second, agent);
  auto answer = postToServer(*cap, request, agent);
  if (!answer || answer->empty()) return failure();
  auto code = searchStatus(*answer, "cap:status", "cap:code");
  if (code == "CAPI_OUT_SERVICE") return evaluate(*answer).value_or(failure());
  // An authorisation error is handled like success as long as the service names a page to open, so
  // status 0 means that there is an address, not that the sign-in was accepted.
  if (code == "CAPI_SUCCESS" || code == "CAPI_AUTHORI_ERR") {
    auto open = searchRegistURL(*answer, "registration:open_url");
    if (open && !open->empty()) return success(*open);
  }
  return failure();
}
