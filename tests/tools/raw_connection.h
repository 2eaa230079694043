// A plain TCP connection to the local exchange that sends bytes exactly as
// given (as curl sends them, or malformed on purpose) and reads the answers,
// which no HTTP client library would let a test do.
#pragma once

#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>

namespace zarner::test {

// One answer as it came over the wire.
struct RawAnswer {
  int status = 0;
  httplib::Headers headers;  // names compare without case
  std::string body;

  // The value of a header, "" when absent.
  std::string header(const std::string& name) const;
};

class RawConnection {
 public:
  // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(const std::string& bytes);
  // Reads the next answer: its head and a body of its Content-Length.
  // Nothing when the connection ends first, or `limit` passes.
  std::optional<RawAnswer> read_answer(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
  // Whether the peer closes the connection within `limit` without sending anything more.
  bool closes_without_sending(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

 private:
  // Reads more bytes into buffer_; false at the end of the stream or when the deadline passes.
  bool read_more(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;  // bytes read but not yet taken by an answer
  bool ended_ = false;  // the peer closed the connection
};

}  // namespace zarner::test
