// What the test service answers, from a JSON description:
//
//   {
//     "tls": {"certificate": "cert.pem", "key": "key.pem"},   HTTPS (else HTTP)
//     "port": 0,                    0: any free port (printed when listening)
//     "requests": 3,                stop after this many requests (0: never)
//     "timeLimit": 30,              stop after this many seconds in any case
//     "routes": [
//       {"method": "GET", "path": "/directory", "status": 200,
//        "body": "<xml .../>", "contentType": "text/xml",
//        "headers": {"Location": "{base}/elsewhere"}, "delay": 0.5}
//     ]
//   }
//
// "{base}" in a body or header value becomes the service's own address
// ("http://127.0.0.1:PORT"). The first route with the request's method and
// path answers; one with "times" answers only that many requests, then the
// next matching route takes over (so one path can answer 500, then 200). A
// request that no route answers gets 404.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zepservice {

struct Route {
  std::string method = "GET";
  std::string path;
  int status = 200;
  std::string body;
  std::string contentType = "text/xml";
  std::map<std::string, std::string> headers;
  double delay = 0;  // seconds before answering
  int times = 0;     // 0: without limit
};

struct Description {
  std::optional<std::string> certificate;
  std::optional<std::string> key;
  int port = 0;
  int requests = 0;
  double timeLimit = 30;
  std::vector<Route> routes;
};

// The description, or a message naming what is wrong where.
struct Parsed {
  std::optional<Description> description;
  std::string error;
};
Parsed parseDescription(const std::string& text);

// The text with every "{base}" replaced.
std::string withBase(std::string text, const std::string& base);

}  // namespace zepservice
