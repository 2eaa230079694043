// A plain HTTP server on 127.0.0.1 that answers every request with one fixed
// status, body and extra headers, for answers the local exchange never sends
// (odd codes, odd candle rows, redirects). It records the targets it saw.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zarner::test {

struct CannedAnswer {
  int status = 200;
  std::string body = R"({"code":"0","msg":"","data":[]})";
  std::vector<std::pair<std::string, std::string>> headers;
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarner::test
