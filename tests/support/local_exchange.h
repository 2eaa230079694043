// Test helper around the local exchange: starts it in-process on a free port of
// 127.0.0.1 with a small scenario and known credentials, stops it at the end of
// the test, and makes throw-away TLS certificates for HTTPS tests.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "local_okx.h"

namespace zarner::test {

// The credentials the helper's exchange accepts (test values only).
local_okx::Credentials test_credentials(bool demo = false);

// BTC-USDT and ETH-USDT with 120 one-minute prices each, the market at minute
// 100, step clock driven by ETH-USDT, 1000 USDT, fee rate 0.001.
std::string small_scenario();

class LocalExchange {
 public:
  // Starts the exchange with the scenario and test_credentials().
  explicit LocalExchange(const std::string& scenario_json = small_scenario(),
                         const local_okx::ServerOptions& options = {});
  ~LocalExchange();
  LocalExchange(const LocalExchange&) = delete;
  LocalExchange& operator=(const LocalExchange&) = delete;

  local_okx::Exchange& exchange() { return exchange_; }
  local_okx::Exchange* operator->() { return &exchange_; }
  std::string base_url() const { return exchange_.base_url(); }
  int port() const { return exchange_.port(); }

  // The logged requests, only those whose path equals `path` when one is given.
  std::vector<local_okx::LoggedRequest> requests(const std::string& path = "") const;

 private:
  local_okx::Exchange exchange_;
};

// A request timestamp such as 2020-12-08T09:08:57.715Z for a time in
// milliseconds since the epoch (the current time when absent).
std::string request_timestamp(std::optional<std::int64_t> ms = std::nullopt);

// The OK-ACCESS headers (and the demo header for a demo key) of a request,
// signed over timestamp + method + target + body.
httplib::Headers signed_headers(const std::string& method, const std::string& target, const std::string& body,
                                const local_okx::Credentials& credentials,
                                const std::string& timestamp = request_timestamp());

// One answer over HTTP: status 0 and an empty body when the request failed
// (`error` then names the httplib error); `json` is null when the body is not JSON.
struct HttpAnswer {
  int status = 0;
  std::string body;
  nlohmann::json json;
  std::string error;
};
HttpAnswer http_call(httplib::Client& client, const std::string& method, const std::string& target,
                     const std::string& body = "", const httplib::Headers& headers = {});

// A certificate authority and a server certificate for 127.0.0.1/localhost
// signed by it, made with the openssl program in `dir`.
struct TestCertificates {
  std::string ca_file;    // the CA certificate (PEM), what a client trusts
  std::string cert_file;  // the server certificate (PEM)
  std::string key_file;   // the server key (PEM)
};
TestCertificates make_test_certificates(const std::filesystem::path& dir,
                                        const std::string& name = "local");

}  // namespace zarner::test
