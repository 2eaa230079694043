// The plain TCP connection of the tests: blocking writes, reads bounded by
// poll so that a server that never answers fails a test instead of hanging it.
#include "raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace zarner::test {

// Opens a loopback TCP connection, writes raw bytes and parses HTTP/1.1 answers by hand.
// read_more() does the receiving: it appends to buffer_ and sets ended_ once the stream is over.
// read_answer() and closes_without_sending() turn their limit into one fixed deadline and call it
// until they can decide. Bytes beyond one answer stay in buffer_, so a later call starts with
// them.
std::string RawAnswer::header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed here.
    close(fd_);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
}

RawConnection::~RawConnection() { close(fd_); }

void RawConnection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
    // an error return, where SIGPIPE would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<std::size_t>(n);
  }
}

bool RawConnection::read_more(std::chrono::steady_clock::time_point deadline) {
  if (ended_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A negative timeout would make poll wait without end.
  if (left.count() <= 0) return false;
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[65536];
  const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
  // Zero is an orderly close; an error such as a reset counts as the end too.
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<RawAnswer> RawConnection::read_answer(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!read_more(deadline)) return std::nullopt;
  RawAnswer answer;
  const std::string head = buffer_.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  if (status_line.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
  // Nine is the length of "HTTP/1.1 "; atoi stops at the space after the code.
  answer.status = std::atoi(status_line.c_str() + 9);
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    answer.headers.emplace(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
  }
  // Without a Content-Length this parses "" to 0, and the body stays empty.
  const std::size_t length = std::strtoul(answer.header("Content-Length").c_str(), nullptr, 10);
  const std::size_t body_start = head_end + 4;
  while (buffer_.size() < body_start + length)
    if (!read_more(deadline)) return std::nullopt;
  answer.body = buffer_.substr(body_start, length);
  buffer_.erase(0, body_start + length);
  return answer;
}

bool RawConnection::closes_without_sending(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (read_more(deadline)) {
  }
  // ended_ tells a close from a passed deadline; bytes left over from earlier reads also count as
  // sent.
  return ended_ && buffer_.empty();
}

}  // namespace zarner::test
