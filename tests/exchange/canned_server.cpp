// CannedServer on cpp-httplib: bound to a free loopback port, served on its
// own thread until the test ends.
#include "canned_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zarner::test {

// Answers each request from a pre-routing handler, so no routes are registered. The constructor
// installs the handler, binds the port and only then starts the listening thread. The test's
// thread sets the answer and reads the records while the server's threads use them, so `canned`,
// `targets` and `headers` are touched only under `mutex`. The destructor ends trickling bodies,
// stops the server and joins the thread before these members go away.
struct CannedServer::Impl {
  httplib::Server server;
  std::thread thread;
  // Written only in the constructor, before the thread starts, so base_url() reads it without the
  // lock.
  int port = 0;
  mutable std::mutex mutex;
  CannedAnswer canned;
  std::vector<std::string> targets;
  std::vector<httplib::Headers> headers;
  // Shared with the body providers, which hold their own copy and so do not depend on the lifetime
  // of this struct.
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
};

namespace {

// Waits `ms`, in short steps so that a stopping server does not wait it out.
bool pause_unless_stopping(int ms, const std::atomic<bool>& stopping) {
  // The wait is rounded up to whole steps: 25 ms takes three sleeps, about 30 ms.
  for (int waited = 0; waited < ms && !stopping; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping;
}

void set_trickled_body(httplib::Response& response, const std::string& body, int trickle_ms,
                       std::shared_ptr<std::atomic<bool>> stopping) {
  // The provider runs after the handler has returned and its local body is gone, so it needs a
  // copy of its own.
  auto text = std::make_shared<std::string>(body);
  response.set_content_provider(
      text->size(), "application/json",
      [text, trickle_ms, stopping](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // Returning false makes httplib abandon the response. Otherwise one byte goes out and
        // httplib calls again with the next offset.
        if (!pause_unless_stopping(trickle_ms, *stopping)) return false;
        return sink.write(text->data() + offset, 1);
      });
}

}  // namespace

CannedServer::CannedServer() : impl_(std::make_unique<Impl>()) {
  impl_->server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Held until the handler returns, so a response is never built from two answers. echo_form
    // runs under this lock and must not call back into the server object. A trickled body is sent
    // later, without the lock.
    std::lock_guard lock(impl_->mutex);
    impl_->targets.push_back(request.target);
    impl_->headers.push_back(request.headers);
    const CannedAnswer& canned = impl_->canned;
    response.status = canned.status;
    for (const auto& [name, value] : canned.headers) response.set_header(name, value);
    std::string body = canned.body;
    if (canned.fill_in_signature) {
      const std::string sign = request.get_header_value("OK-ACCESS-SIGN");
      const std::string shown = canned.echo_form ? canned.echo_form(sign) : sign;
      // The search resumes behind the inserted text, so a value that itself contains "{{sign}}"
      // cannot loop. With "xyz" for the mark, "a{{sign}}b" becomes "axyzb" and `at` moves from 1
      // to 4.
      for (std::size_t at = body.find("{{sign}}"); at != std::string::npos; at = body.find("{{sign}}", at)) {
        body.replace(at, 8, shown);
        at += shown.size();
      }
    }
    if (canned.echo_request_headers) {
      for (const auto& [name, value] : request.headers) {
        body += "\n" + name + ": " + (canned.echo_form ? canned.echo_form(value) : value);
      }
    }
    if (canned.trickle_ms > 0) {
      set_trickled_body(response, body, canned.trickle_ms, impl_->stopping);
    } else {
      response.set_content(body, "application/json");
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  impl_->server.set_tcp_nodelay(true);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  // Thrown before the thread exists, so there is nothing to join.
  if (impl_->port <= 0) throw std::runtime_error("canned server: cannot bind 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

CannedServer::~CannedServer() {
  // stop() only ends a running accept loop: wait for it to have started.
  for (int i = 0; i < 500 && !impl_->server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *impl_->stopping = true;
  impl_->server.stop();
  impl_->thread.join();
}

void CannedServer::answer(const CannedAnswer& answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->canned = answer;
}

std::string CannedServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<std::string> CannedServer::targets() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->targets;
}

std::vector<std::string> CannedServer::header_values(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> values;
  for (const auto& headers : impl_->headers) {
    // httplib compares header names without regard to case. Pushing "" for an absent header keeps
    // the result aligned, index by index, with targets().
    const auto it = headers.find(name);
    values.push_back(it == headers.end() ? std::string() : it->second);
  }
  return values;
}

}  // namespace zarner::test
