/*
 * Turns JSON text into a checked Description and puts the base address into texts. Values pass
 * through helpers that check type or range and write a message naming the place; parsing then
 * stops with that message instead of returning a partial description. An absent optional key keeps
 * the default of its struct.
 */
#include "peers/zep-service/ServiceDescription.h"

namespace zepservice {
namespace {

using nlohmann::json;

// The longest pause and life the service accepts: it must always end.
constexpr double kMaxSeconds = 600;

// nullopt means either absent or of the wrong type; only the second sets error, so the caller must
// look at error afterwards.
std::optional<std::string> stringAt(const json& object, const char* key, std::string& error,
                                    const std::string& where) {
  if (!object.contains(key)) return std::nullopt;
  if (!object[key].is_string()) {
    error = where + "." + key + " must be a text";
    return std::nullopt;
  }
  return object[key].get<std::string>();
}

// An absent key returns true and leaves out as it was, so the caller puts the default there first.
// Both ends of the range are allowed.
bool numberAt(const json& object, const char* key, double low, double high, double& out, std::string& error,
              const std::string& where) {
  if (!object.contains(key)) return true;
  const json& v = object[key];
  if (!v.is_number() || v.get<double>() < low || v.get<double>() > high) {
    error =
        where + "." + key + " must be a number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  out = v.get<double>();
  return true;
}

bool parseRoute(const json& r, size_t index, Route& route, std::string& error) {
  std::string where = "routes[" + std::to_string(index) + "]";
  if (!r.is_object()) {
    error = where + " must be an object";
    return false;
  }
  if (auto m = stringAt(r, "method", error, where)) route.method = *m;
  if (auto p = stringAt(r, "path", error, where)) route.path = *p;
  if (auto b = stringAt(r, "body", error, where)) route.body = *b;
  if (auto t = stringAt(r, "contentType", error, where)) route.contentType = *t;
  // One check serves the four texts above; if several are wrong, the message names the last one.
  if (!error.empty()) return false;
  if (route.path.empty() || route.path.front() != '/') {
    error = where + ".path must begin with /";
    return false;
  }
  // numberAt writes doubles, so the int fields go through locals; status starts at the default
  // 200. The range checks come before the casts, which then fit an int and drop a fraction: 200.9
  // becomes 200.
  double status = route.status, times = 0;
  if (!numberAt(r, "status", 100, 599, status, error, where) ||
      !numberAt(r, "delay", 0, kMaxSeconds, route.delay, error, where) ||
      !numberAt(r, "times", 0, 1e6, times, error, where))
    return false;
  route.status = static_cast<int>(status);
  route.times = static_cast<int>(times);
  if (r.contains("headers")) {
    if (!r["headers"].is_object()) {
      error = where + ".headers must be an object";
      return false;
    }
    for (const auto& [name, value] : r["headers"].items()) {
      if (!value.is_string()) {
        error = where + ".headers." + name + " must be a text";
        return false;
      }
      route.headers[name] = value.get<std::string>();
    }
  }
  return true;
}

}  // namespace

Parsed parseDescription(const std::string& text) {
  Parsed out;
  // A syntax error gives a discarded value here instead of an exception.
  json d = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (d.is_discarded()) return {std::nullopt, "the description is not valid JSON"};
  if (!d.is_object()) return {std::nullopt, "the description must be a JSON object"};
  Description desc;
  std::string error;
  if (d.contains("tls")) {
    const json& tls = d["tls"];
    if (!tls.is_object()) return {std::nullopt, "tls must be an object"};
    desc.certificate = stringAt(tls, "certificate", error, "tls");
    desc.key = stringAt(tls, "key", error, "tls");
    // A type error found above keeps its more exact message; this one is for a missing key.
    if (error.empty() && (!desc.certificate || !desc.key)) error = "tls needs both certificate and key";
    if (!error.empty()) return {std::nullopt, error};
  }
  double port = 0, requests = 0;
  if (!numberAt(d, "port", 0, 65535, port, error, "description") ||
      !numberAt(d, "requests", 0, 1e6, requests, error, "description") ||
      !numberAt(d, "timeLimit", 0.1, kMaxSeconds, desc.timeLimit, error, "description"))
    return {std::nullopt, error};
  desc.port = static_cast<int>(port);
  desc.requests = static_cast<int>(requests);
  if (d.contains("routes")) {
    if (!d["routes"].is_array()) return {std::nullopt, "routes must be a list"};
    for (size_t i = 0; i < d["routes"].size(); ++i) {
      Route route;
      // The index goes into the message: a second route without a path gives "routes[1].path must
      // begin with /".
      if (!parseRoute(d["routes"][i], i, route, error)) return {std::nullopt, error};
      desc.routes.push_back(std::move(route));
    }
  }
  out.description = std::move(desc);
  return out;
}

std::string withBase(std::string text, const std::string& base) {
  static const std::string kMark = "{base}";
  // The search goes on after the inserted base, so a base that itself held the mark would not be
  // replaced again without end.
  for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + base.size())) {
    text.replace(at, kMark.size(), base);
  }
  return text;
}

}  // namespace zepservice
