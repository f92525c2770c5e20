// The test service (peers/zep-service) started for one test, with its
// address and the requests it saw; certificates made for it; the service's
// documents of the usual shape.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"

namespace ostrand::testing {

using namespace testsupport;

class TestService {
 public:
  // Writes the description into dir and starts the service on it.
  TestService(const std::filesystem::path& dir, const nlohmann::json& description);
  const std::string& base() const { return base_; }
  bool started() const { return !base_.empty(); }
  // Waits for the service to stop by itself; the requests it printed.
  std::vector<nlohmann::json> requests();

 private:
  PeerProcess process_;
  std::string base_;
};

struct Certificate {
  std::string certificate;  // PEM, also the CA file that trusts it
  std::string key;
};
// A self-signed certificate for host (an IP address, "IP:127.0.0.1" in its
// subject alternative name, or a name, "DNS:localhost"), made with the
// openssl command.
Certificate makeCertificate(const std::filesystem::path& dir, const std::string& host = "127.0.0.1");

// Documents of the service.
std::string statusXml(const std::string& code, const std::string& extra = {});
// A directory: its status, then API sets of (protocol, interface name, address).
struct ApiSet {
  std::string protocol;  // empty: a set without "cap:protocol"
  std::string interface;
  std::string address;
};
std::string directoryXml(const std::string& code, const std::vector<ApiSet>& sets,
                         const std::string& area = {});
std::string registrationAnswerXml(const std::string& code, const std::string& openUrl);

// A route of the service's description.
nlohmann::json route(const std::string& method, const std::string& path, int status, const std::string& body,
                     double delay = 0);

}  // namespace ostrand::testing
