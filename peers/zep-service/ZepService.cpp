// The online service's stand-in: answers from a JSON description
// (ServiceDescription.h) on 127.0.0.1 only, over HTTP or HTTPS, prints each
// request as a JSON line and stops by itself after its last expected request
// or its time limit.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "peers/zep-service/ServiceDescription.h"
#include "platform/foundation/CommandLine.h"

namespace {

using nlohmann::json;
using zepservice::Description;
using zepservice::Route;

const char kUsage[] =
    "usage: zep-service DESCRIPTION.json\n"
    "\n"
    "Serves the routes of the description on 127.0.0.1 (HTTPS when it names a certificate\n"
    "and key) and prints JSON lines on standard output:\n"
    "  {\"listening\":PORT,\"base\":\"http://127.0.0.1:PORT\"}  once ready\n"
    "  {\"request\":PATH,\"method\":...,\"headers\":{...},\"body\":...}  for each request\n"
    "  {\"stopped\":\"requests\"|\"time\"}  at the end\n"
    "It stops after \"requests\" requests or \"timeLimit\" seconds, whichever comes first.\n"
    "Exit status: 0 after a normal stop, 2 for a bad description, 1 when it cannot listen.\n";

// Server threads and the main thread can print at the same time; the lock keeps each JSON line
// whole.
std::mutex g_print;

void printLine(const json& line) {
  std::lock_guard lock(g_print);
  // endl flushes, so a reader on a pipe sees the listening line at once.
  std::cout << line.dump() << std::endl;
}

// Three kinds of threads meet here: run() listens, the server's threads call answer(), and one
// thread runs watchForTheEnd(). mutex_ guards used_, answered_, ended_ and stopping_; d_ and base_
// are not changed once listening begins, so they are read without it. An object serves one run,
// since ended_ and the counts are not reset.
class Service {
 public:
  // used_ takes its size from d_, not from the moved-from d, so d_ must stay declared before
  // used_.
  explicit Service(Description d) : d_(std::move(d)), used_(d_.routes.size(), 0) {}

  int run() {
    std::unique_ptr<httplib::Server> server;
    // parseDescription accepts a certificate only together with a key, so d_.key is set here.
    if (d_.certificate) {
      server = std::make_unique<httplib::SSLServer>(d_.certificate->c_str(), d_.key->c_str());
      if (!server->is_valid()) {
        std::cerr << "zep-service: cannot use the certificate " << *d_.certificate << " and key " << *d_.key
                  << "\n";
        return 1;
      }
    } else {
      server = std::make_unique<httplib::Server>();
    }
    // A borrowed pointer for the watching thread, which is joined before server is destroyed.
    server_ = server.get();
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      answer(request, response);
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    // Binding comes before listening so that the real port is known for base_ and the printed
    // line, also when the description says 0.
    int port = d_.port;
    if (port == 0) {
      port = server->bind_to_any_port("127.0.0.1");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
      port = -1;
    }
    if (port <= 0) {
      std::cerr << "zep-service: cannot listen on 127.0.0.1\n";
      return 1;
    }
    base_ = std::string(d_.certificate ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
    std::thread watch([this] { watchForTheEnd(); });
    printLine({{"listening", port}, {"base", base_}});
    server->listen_after_bind();
    {
      // Set under the lock so that the watching thread cannot miss the change between its test and
      // its wait.
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    // After the join reason_ is final and can be read without the lock.
    watch.join();
    printLine({{"stopped", reason_}});
    return 0;
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    json headers = json::object();
    for (const auto& [name, value] : request.headers) headers[name] = value;
    printLine({{"request", request.path},
               {"method", request.method},
               {"headers", headers},
               {"body", request.body}});
    const Route* route = nullptr;
    {
      // Choosing and counting happen under one lock, so two requests at once cannot both take a
      // route's last use. With a 500 route of times 1 before a 200 route on the same path, the
      // first request gets 500 and later ones 200. route stays valid after the lock, as the list
      // does not change.
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < d_.routes.size(); ++i) {
        const Route& r = d_.routes[i];
        if (r.method != request.method || r.path != request.path) continue;
        if (r.times > 0 && used_[i] >= r.times) continue;
        ++used_[i];
        route = &r;
        break;
      }
    }
    if (route != nullptr) {
      if (route->delay > 0) {
        // Waits in slices so that the end of the service is not held up.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(route->delay);
        // The wait releases the mutex, so other requests go on meanwhile. A stop cuts the delay
        // short, and the response is still filled in.
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, until, [this] { return ended_ || stopping_; });
      }
      response.status = route->status;
      for (const auto& [name, value] : route->headers)
        response.set_header(name, zepservice::withBase(value, base_));
      response.set_content(zepservice::withBase(route->body, base_), route->contentType.c_str());
    } else {
      response.status = 404;
      response.set_content("no such route", "text/plain");
    }
    {
      // A 404 counts as well. The count rises before the server sends the response, hence the
      // short pause before stopping.
      std::lock_guard lock(mutex_);
      ++answered_;
    }
    changed_.notify_all();
  }

  // Ends the service after the last expected request was answered (with a
  // moment for the answer to leave) or when time is up.
  void watchForTheEnd() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(d_.timeLimit);
    std::unique_lock lock(mutex_);
    bool done = changed_.wait_until(
        lock, deadline, [this] { return ended_ || (d_.requests > 0 && answered_ >= d_.requests); });
    // The wait also ends through ended_, so the count is tested again; only a reached count gives
    // "requests".
    reason_ = done && d_.requests > 0 && answered_ >= d_.requests ? "requests" : "time";
    // Ends the wait of delayed answers, which would otherwise hold up the server's end.
    stopping_ = true;
    lock.unlock();
    changed_.notify_all();
    if (reason_ == "requests") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A stop that comes before the server listens is lost; ask until it ends.
    lock.lock();
    while (!ended_) {
      // stop() is called without the mutex, which run() needs to set ended_ and answers need to
      // finish.
      lock.unlock();
      server_->stop();
      lock.lock();
      changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return ended_; });
    }
  }

  Description d_;
  std::vector<int> used_;
  httplib::Server* server_ = nullptr;
  std::string base_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int answered_ = 0;
  bool ended_ = false;
  bool stopping_ = false;
  std::string reason_ = "time";
};

}  // namespace

int main(int argc, char** argv) {
  auto command = platform::parseCommandLine({"zep-service", kUsage, {}}, argc, argv);
  if (command.exitStatus) return *command.exitStatus;
  if (command.line.operands().size() != 1)
    return platform::usageError("zep-service", "needs one DESCRIPTION.json");
  const std::string& file = command.line.operands()[0];
  std::ifstream in(file);
  // Both a file that cannot be read and a bad description end with 2; 1 is left to run().
  if (!in) {
    std::cerr << "zep-service: cannot read " << file << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = zepservice::parseDescription(text.str());
  if (!parsed.description) {
    std::cerr << "zep-service: " << file << ": " << parsed.error << "\n";
    return 2;
  }
  Service service(std::move(*parsed.description));
  return service.run();
}
