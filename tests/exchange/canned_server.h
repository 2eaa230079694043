// A plain HTTP server on 127.0.0.1 that answers every request with one fixed
// status, body and extra headers, for answers the local exchange never sends
// (odd codes, odd candle rows, redirects, a body that trickles in, a server
// that echoes the request). It records the targets and headers it saw.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zarner::test {

struct CannedAnswer {
  int status = 200;
  std::string body = R"({"code":"0","msg":"","data":[]})";
  std::vector<std::pair<std::string, std::string>> headers;
  // Above 0: the headers go out at once, then the body one byte at a time,
  // each byte this many milliseconds after the one before.
  int trickle_ms = 0;
  // The body is followed by the request's headers as "Name: value" lines, as
  // a misdirected server might echo them.
  bool echo_request_headers = false;
  // When set, each echoed header value is written through it (an encoding,
  // as a server that escapes what it echoes would write it).
  std::function<std::string(const std::string&)> echo_form = nullptr;
  // When set, every "{{sign}}" in the body becomes the request's signature
  // (OK-ACCESS-SIGN, through echo_form when that is set): an answer that
  // quotes the very request it answers.
  bool fill_in_signature = false;
};

class CannedServer {
 public:
  CannedServer();
  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  // Every following request gets this answer.
  void answer(const CannedAnswer& answer);
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // Request targets (path and query) in arrival order.
  std::vector<std::string> targets() const;
  // The value of a request header of every request, in arrival order ("" when absent).
  std::vector<std::string> header_values(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarner::test
