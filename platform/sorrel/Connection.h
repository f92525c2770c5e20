// ZEPR_Connection: synchronous HTTP GET and POST to the online service, on
// libcurl.
//
// - The client information goes out as the User-Agent header; the version
//   is kept but not sent (the service's interface does not ask for it).
// - Redirects are never followed: a 3xx answer is handed back as it is, and
//   the caller, who accepts only 200, treats it as a failure. A redirect
//   would otherwise carry the request (with a password in it) elsewhere.
// - Only http and https. TLS always verifies the peer's certificate chain
//   and host name against the system's certificate store; the setting
//   ZEP_CA_FILE names one more PEM file of trusted certificates (for tests
//   with a service of their own). There is no way to switch checks off.
// - The time-out covers the whole request. The setting ZEP_REQUEST_TIMEOUT
//   (seconds) replaces the caller's value, so that tests need not wait 60 s.
// - A body beyond kMaxBodyBytes ends the request as a failure.
// - Loopback addresses bypass any proxy of the environment: what is meant
//   for this machine never travels to another.
// - cancelPendingRequests() ends the requests under way, so a program need
//   not wait up to a time-out before it can end.
//
// Threads: a connection belongs to the thread that made it; several threads
// may each use their own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Plist.h"

namespace sorrel {

inline constexpr size_t kMaxBodyBytes = 4u << 20;

// What the service answered: the original's HTTP URL response.
struct HTTPURLResponse {
  long statusCode = 0;
  std::string url;
};

class ZEPR_Connection {
 public:
  // connectionWithURL:version:clientInfo:timeoutInterval:delegate:. No
  // delegate is supported (the requests are synchronous); pass nullptr.
  static std::unique_ptr<ZEPR_Connection> connectionWithURL(std::string url, int version,
                                                            std::string clientInfo, double timeoutInterval,
                                                            const void* delegate = nullptr);

  // getSynchronousWithParams:returningResponse:error: the body of whatever
  // HTTP answer came (whatever its status; see response), or nothing when no
  // HTTP answer came at all. params must be nullptr (none are sent).
  std::optional<platform::Bytes> getSynchronousWithParams(const platform::PlistValue* params,
                                                          std::optional<HTTPURLResponse>* response,
                                                          std::string* error);
  // postSynchronousWithParams:postType:postBody:returningResponse:error:
  // postType is the Content-Type; the body is sent from the caller's buffer
  // without a copy of ours.
  std::optional<platform::Bytes> postSynchronousWithParams(const platform::PlistValue* params,
                                                           std::string_view postType,
                                                           std::string_view postBody,
                                                           std::optional<HTTPURLResponse>* response,
                                                           std::string* error);

  const std::string& url() const { return url_; }
  double timeoutInterval() const { return timeout_; }
  int version() const { return version_; }

  // Whether a request to url stays confidential: https (always verified), or
  // plain http to this machine (a literal loopback address or "localhost").
  static bool isConfidentialAddress(const std::string& url);
  // Whether url names this machine (127.0.0.0/8, ::1 or "localhost").
  static bool isLoopbackAddress(const std::string& url);
  // Whether a secret may go to the last of urls, each of the others having
  // named the next: every one https (always verified), or every one with
  // exactly the host of the first, a literal loopback address (a service on
  // this machine, for tests). An answer that came in the clear could have
  // been changed on the way, so it never decides where a secret goes.
  static bool isConfidentialChain(const std::vector<std::string>& urls);

  // Ends every request under way in the process (they fail at once); later
  // requests are not affected. For a program that goes while a request of
  // its runs on another thread. Any thread.
  static void cancelPendingRequests();

 private:
  ZEPR_Connection(std::string url, int version, std::string clientInfo, double timeout);
  std::optional<platform::Bytes> perform(bool post, std::string_view postType, std::string_view postBody,
                                         std::optional<HTTPURLResponse>* response, std::string* error);

  std::string url_;
  int version_;
  std::string clientInfo_;
  double timeout_;
};

}  // namespace sorrel
