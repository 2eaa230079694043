// CannedServer on cpp-httplib: bound to a free loopback port, served on its
// own thread until the test ends.
#include "canned_server.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zarner::test {

struct CannedServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  CannedAnswer canned;
  std::vector<std::string> targets;
};

CannedServer::CannedServer() : impl_(std::make_unique<Impl>()) {
  impl_->server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(impl_->mutex);
    impl_->targets.push_back(request.target);
    response.status = impl_->canned.status;
    for (const auto& [name, value] : impl_->canned.headers) response.set_header(name, value);
    response.set_content(impl_->canned.body, "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });
  impl_->server.set_tcp_nodelay(true);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("canned server: cannot bind 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

CannedServer::~CannedServer() {
  // stop() only ends a running accept loop: wait for it to have started.
  for (int i = 0; i < 500 && !impl_->server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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

}  // namespace zarner::test
