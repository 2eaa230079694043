// FloodServer on plain sockets: one connection at a time, served on a thread
// of its own that checks for the end of the test every 50 ms.
#include "flood_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace zarner::test {

// Holds what the owner's thread and the serving thread share. Texts, cap, listener and port are
// set before the thread starts and stay fixed, so only stopping and sent need to be atomic. Each
// accept, recv and send comes after wait_until, which lets the destructor end the thread.
struct FloodServer::Impl {
  std::string start, piece;
  std::size_t cap = 0;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> sent{0};
  std::thread thread;

  bool wait_until(int fd, short events) const {
    pollfd watched{fd, events, 0};
    while (!stopping) {
      const int ready = poll(&watched, 1, 50);
      if (ready > 0) return true;
      if (ready < 0) return false;
    }
    return false;
  }

  // Reads up to the blank line that ends the request's head.
  bool read_request(int fd) const {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      if (!wait_until(fd, POLLIN)) return false;
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  bool write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      if (!wait_until(fd, POLLOUT)) return false;
      // Without MSG_NOSIGNAL, a client that hangs up would raise SIGPIPE and end the whole test
      // process.
      const ssize_t put = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
      sent += static_cast<std::size_t>(put);
    }
    return true;
  }

  void serve(int fd) {
    if (!read_request(fd) || !write_all(fd, start)) return;
    // The cap is checked between pieces and counts all connections: with a start of 10 bytes,
    // pieces of 4 and a cap of 16, sent goes 10, 14, 18 and stops.
    while (sent < cap && write_all(fd, piece)) {
    }
  }

  void run() {
    while (wait_until(listener, POLLIN)) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      serve(fd);
      close(fd);
    }
  }
};

FloodServer::FloodServer(std::string start, std::string piece, std::size_t cap) : impl_(std::make_unique<Impl>()) {
  impl_->start = std::move(start);
  impl_->piece = std::move(piece);
  impl_->cap = cap;
  impl_->listener = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one, which getsockname writes back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (impl_->listener < 0 || bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(impl_->listener, 8) != 0 ||
      getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The destructor does not run when the constructor throws, so the socket is closed here.
    if (impl_->listener >= 0) close(impl_->listener);
    throw std::runtime_error("flood server: cannot listen on 127.0.0.1");
  }
  impl_->port = ntohs(address.sin_port);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

FloodServer::~FloodServer() {
  impl_->stopping = true;
  // Joining before the close keeps the thread from polling a descriptor that is already closed.
  impl_->thread.join();
  close(impl_->listener);
}

std::string FloodServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::size_t FloodServer::bytes_sent() const { return impl_->sent; }

}  // namespace zarner::test
