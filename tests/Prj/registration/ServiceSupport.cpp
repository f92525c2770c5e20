/*
 * Starts the test service as a child process and makes what it serves: routes, directory and
 * registration answers as XML, and a certificate for TLS. A test builds the XML first, wraps it in
 * routes and hands the description to TestService, which writes it to disk before the program
 * starts. The request list is read last, because reading it runs to the end of the service's
 * output. The XML helpers insert their arguments unescaped, so callers pass text that is already
 * valid inside an element.
 */
#include "tests/Prj/registration/ServiceSupport.h"

#include <cstdlib>
#include <fstream>

namespace ostrand::testing {

namespace fs = std::filesystem;
using nlohmann::json;

TestService::TestService(const fs::path& dir, const json& description)
    : process_(
          [&] {
            // Evaluated as an argument of process_, so service.json is complete before the program
            // starts: the temporary stream closes at the end of its statement.
            fs::create_directories(dir);
            std::ofstream(dir / "service.json") << description.dump(2);
            return std::string(OSTRAND_BINARY_DIR) + "/peers/zep-service/zep-service";
          }(),
          {(dir / "service.json").string()}, {}) {
  // Without a "listening" line within ten seconds base_ stays empty and started() is false.
  if (auto line = process_.lineWith("listening", std::chrono::seconds(10))) base_ = line->value("base", "");
}

std::vector<json> TestService::requests() {
  std::vector<json> out;
  for (const json& line : process_.remainingLines()) {
    if (line.contains("request")) out.push_back(line);
  }
  return out;
}

Certificate makeCertificate(const fs::path& dir, const std::string& host) {
  fs::create_directories(dir);
  Certificate made{(dir / "cert.pem").string(), (dir / "key.pem").string()};
  const bool isName = host.find_first_not_of("0123456789.:[]") != std::string::npos;
  std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
      "/CN=" +
      host + " -addext subjectAltName=" + (isName ? "DNS:" : "IP:") + host + " -keyout '" + made.key +
      "' -out '" + made.certificate + "' >/dev/null 2>&1";
  // Failure gives two empty paths, which callers detect with certificate.empty().
  if (std::system(command.c_str()) != 0) return {};
  return made;
}

namespace {
constexpr const char* kCap = "xmlns:cap=\"http://ns.zep.korvid.com/cap\"";
}

std::string statusXml(const std::string& code, const std::string& extra) {
  return "<cap:status><cap:code>" + code + "</cap:code>" + extra + "</cap:status>";
}

std::string directoryXml(const std::string& code, const std::vector<ApiSet>& sets, const std::string& area) {
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cap:directory ") + kCap + ">" +
                    statusXml(code);
  if (!area.empty()) xml += "<cap:area>" + area + "</cap:area>";
  for (const ApiSet& set : sets) {
    xml += "<cap:cap_api_set>";
    if (!set.protocol.empty()) xml += "<cap:protocol>" + set.protocol + "</cap:protocol>";
    xml +=
        "<cap:interface name=\"" + set.interface + "\">" + set.address + "</cap:interface></cap:cap_api_set>";
  }
  return xml + "</cap:directory>\n";
}

std::string registrationAnswerXml(const std::string& code, const std::string& openUrl) {
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registration:res_0122 ") +
                    kCap + " xmlns:registration=\"http://ns.zep.korvid.com/registration\">" + statusXml(code);
  if (!openUrl.empty()) xml += "<registration:open_url>" + openUrl + "</registration:open_url>";
  return xml + "</registration:res_0122>\n";
}

json route(const std::string& method, const std::string& path, int status, const std::string& body,
           double delay) {
  return {{"method", method}, {"path", path}, {"status", status}, {"body", body}, {"delay", delay}};
}

}  // namespace ostrand::testing
