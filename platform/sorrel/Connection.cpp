/*
 * Sends one blocking HTTP GET or POST per call through libcurl, and judges which addresses may
 * receive a secret. Both public request methods end in perform, which sets up a fresh curl handle,
 * collects the body into a Sink and returns it with the status. The address checks share hostOf
 * and so read a URL with libcurl's own parser. perform itself uses only the loopback check, to
 * choose the proxy, so a caller with a secret must ask the confidentiality checks first. A
 * process-wide counter lets any thread end the running transfers.
 */
#include "platform/sorrel/Connection.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/foundation/Settings.h"

namespace sorrel {
namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Only ever counts up. A transfer remembers the value it started with and ends once the two
// differ, so no list of running requests is needed.
std::atomic<uint64_t> g_cancelEpoch{0};

// Ends the transfer when requests were cancelled since it began.
int checkCancelled(void* started, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return g_cancelEpoch.load() != *static_cast<const uint64_t*>(started) ? 1 : 0;
}

void initializeCurl() {
  // Curl's global setup is to run once, before any handle is made; call_once makes threads that
  // arrive together wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  platform::Bytes body;
  bool tooLong = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // Exactly 4194304 bytes still pass; a chunk that would go beyond is not stored. tooLong lets
  // perform tell this from other write errors.
  if (sink->body.size() + n > kMaxBodyBytes) {
    sink->tooLong = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  sink->body.insert(sink->body.end(), data, data + n);
  return n;
}

// Adds the certificates of the extra CA file to the store curl verifies
// with, on top of the system's.
CURLcode addExtraCertificates(CURL*, void* sslctx, void* user) {
  const auto* file = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  // A failure here fails the connection, so an unreadable ZEP_CA_FILE is reported and not silently
  // ignored.
  if (store == nullptr || X509_STORE_load_file(store, file->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// Gives the host without its port, and the scheme if asked for. With flags 0 libcurl refuses a URL
// without a scheme, so such an address counts as neither loopback nor confidential.
std::optional<std::string> hostOf(const std::string& url, std::string* scheme) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* part = nullptr;
  if (scheme) {
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return std::nullopt;
    *scheme = part;
    curl_free(part);
  }
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return std::nullopt;
  std::string host = part;
  curl_free(part);
  return host;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

ZEPR_Connection::ZEPR_Connection(std::string url, int version, std::string clientInfo, double timeout)
    : url_(std::move(url)), version_(version), clientInfo_(std::move(clientInfo)), timeout_(timeout) {}

std::unique_ptr<ZEPR_Connection> ZEPR_Connection::connectionWithURL(std::string url, int version,
                                                                    std::string clientInfo,
                                                                    double timeoutInterval,
                                                                    const void* /*delegate*/) {
  return std::unique_ptr<ZEPR_Connection>(
      new ZEPR_Connection(std::move(url), version, std::move(clientInfo), timeoutInterval));
}

bool ZEPR_Connection::isLoopbackAddress(const std::string& url) {
  auto host = hostOf(url, nullptr);
  if (!host) return false;
  if (*host == "localhost") return true;
  std::string bare = *host;
  // libcurl hands back IPv6 hosts in brackets, which inet_pton does not take: [::1] becomes ::1.
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

void ZEPR_Connection::cancelPendingRequests() { g_cancelEpoch.fetch_add(1); }

bool ZEPR_Connection::isConfidentialAddress(const std::string& url) {
  std::string scheme;
  if (!hostOf(url, &scheme)) return false;
  if (scheme == "https") return true;
  return scheme == "http" && isLoopbackAddress(url);
}

bool ZEPR_Connection::isConfidentialChain(const std::vector<std::string>& urls) {
  if (urls.empty()) return false;
  bool allHttps = true;
  std::vector<std::string> hosts;
  for (const std::string& url : urls) {
    std::string scheme;
    auto host = hostOf(url, &scheme);
    if (!host || (scheme != "http" && scheme != "https")) return false;
    allHttps = allHttps && scheme == "https";
    hosts.push_back(*host);
  }
  if (allHttps) return true;
  // A name could be made to resolve elsewhere; only a literal loopback
  // address is this machine for certain.
  if (hosts.front() == "localhost" || !isLoopbackAddress(urls.front())) return false;
  return std::all_of(hosts.begin(), hosts.end(), [&](const std::string& h) { return h == hosts.front(); });
}

std::optional<platform::Bytes> ZEPR_Connection::getSynchronousWithParams(
    const platform::PlistValue* params, std::optional<HTTPURLResponse>* response, std::string* error) {
  if (params != nullptr) {
    setError(error, "request parameters are not supported");
    return std::nullopt;
  }
  return perform(false, {}, {}, response, error);
}

std::optional<platform::Bytes> ZEPR_Connection::postSynchronousWithParams(
    const platform::PlistValue* params, std::string_view postType, std::string_view postBody,
    std::optional<HTTPURLResponse>* response, std::string* error) {
  if (params != nullptr) {
    setError(error, "request parameters are not supported");
    return std::nullopt;
  }
  return perform(true, postType, postBody, response, error);
}

std::optional<platform::Bytes> ZEPR_Connection::perform(bool post, std::string_view postType,
                                                        std::string_view postBody,
                                                        std::optional<HTTPURLResponse>* response,
                                                        std::string* error) {
  // Clears an earlier answer, so a failed request leaves response empty.
  if (response) response->reset();
  initializeCurl();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) {
    setError(error, "cannot make an HTTP request");
    return std::nullopt;
  }
  CURL* c = curl.get();
  double seconds = platform::settings().number("ZEP_REQUEST_TIMEOUT", timeout_);
  // The negated test catches NaN along with zero and negative values. A time-out of 0 would mean
  // no limit to curl, hence the last resort of 60 seconds.
  if (!(seconds > 0)) seconds = timeout_ > 0 ? timeout_ : 60;
  long millis = static_cast<long>(std::lround(seconds * 1000));
  std::string extraCa = platform::settings().string("ZEP_CA_FILE", "");
  Sink sink;
  // Taken before the transfer starts: a cancel before this line does not touch the request, one
  // after it does.
  const uint64_t epoch = g_cancelEpoch.load();
  // Progress reporting must be switched on, or curl would not call checkCancelled.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancelled);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &epoch);
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, millis);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, millis);
  curl_easy_setopt(c, CURLOPT_USERAGENT, clientInfo_.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // An empty string, unlike an unset option, also turns off the proxy variables of the
  // environment.
  if (isLoopbackAddress(url_)) curl_easy_setopt(c, CURLOPT_PROXY, "");
  if (!extraCa.empty()) {
    // Each handle gets a store of its own to add to, not a shared cached one.
    curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, addExtraCertificates);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &extraCa);
  }
  // curl keeps only pointers to this list and to the body, so both must stay alive until
  // curl_easy_perform returns. The body's size is passed because a string_view need not end in
  // NUL.
  std::unique_ptr<curl_slist, SlistFree> headers;
  if (post) {
    std::string type = "Content-Type: " + std::string(postType);
    headers.reset(curl_slist_append(nullptr, type.c_str()));
    // No "Expect: 100-continue" round trip before the body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
  }
  CURLcode rc = curl_easy_perform(c);
  // An answer of 404 or 500 does not land here: it is a success to curl and goes back with its
  // status and body.
  if (rc != CURLE_OK) {
    setError(error, sink.tooLong ? "the answer is longer than " + std::to_string(kMaxBodyBytes) + " bytes"
                                 : std::string(curl_easy_strerror(rc)));
    return std::nullopt;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (response) *response = HTTPURLResponse{status, url_};
  return std::move(sink.body);
}

}  // namespace sorrel
