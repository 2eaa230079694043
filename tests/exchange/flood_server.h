// A loopback server for answers no HTTP server library sends, such as header
// lines without end: after reading a request it writes a fixed start, then
// one piece over and over until the client goes away, and counts the bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace zarner::test {

class FloodServer {
 public:
  // Stops on its own after `cap` bytes, so a client that never stops reading
  // cannot hold a test up for ever.
  FloodServer(std::string start, std::string piece, std::size_t cap = std::size_t{256} << 20);
  ~FloodServer();
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // Bytes written to the connections so far, all of them together.
  std::size_t bytes_sent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarner::test
