// The checks OKX makes on a private request: the four OK-ACCESS headers, the
// timestamp's form and 30-second window, the key, the passphrase, the demo
// header and the HMAC-SHA256 signature of timestamp + method + path + body.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "local_okx.h"

namespace zarner::local_okx {

struct ApiError {
  int http_status = 200;
  std::string code;
  std::string msg;
};

struct SignedRequest {
  std::string method;
  std::string target;  // path with the query exactly as sent
  std::string body;
  std::function<std::optional<std::string>(const std::string&)> header;  // nothing when absent
};

// Nothing when the request passes; else the refusal OKX would give.
std::optional<ApiError> check_request_auth(const SignedRequest& request, const std::optional<Credentials>& credentials,
                                           std::int64_t now_ms);

// Base64 of HMAC-SHA256(secret, message).
std::string okx_signature(const std::string& secret, const std::string& message);

// Milliseconds of a timestamp such as 2020-12-08T09:08:57.715Z; nothing when
// the text has another form.
std::optional<std::int64_t> parse_request_timestamp(const std::string& text);

}  // namespace zarner::local_okx
