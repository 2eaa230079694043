// The signed private request: the credentials refused before any I/O, the
// request built once, then attempts with fresh headers, retried with a
// back-off after a rate limit or a transport failure. No key, secret,
// passphrase or signature ever reaches an error text.
#include <cmath>

#include "common/console.h"
#include "common/errors.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "common/utf8.h"
#include "exchange/answer_fields.h"
#include "exchange/display_text.h"
#include "exchange/form_encoding.h"
#include "exchange/okx_client.h"
#include "exchange/peer_text.h"

namespace zarner {
namespace {

constexpr double kLongestBackOffSeconds = 30.0;
// How many of the latest attempts' signatures answer texts are searched for.
constexpr std::size_t kRecentSignatures = 16;

// What every attempt of one call sends alike.
struct BuiltRequest {
  std::string method;        // upper case
  std::string request_path;  // the path, and "?" with the query when there is one: sent and signed alike
  std::string body;          // compact JSON, "" when there is none
};

BuiltRequest build_request(const std::string& method, const std::string& path, const std::optional<QueryMap>& params,
                           const std::optional<AnswerDocument>& payload) {
  BuiltRequest request{upper_ascii(method), path, ""};
  if (params && !params->empty()) {
    request.request_path += '?';
    request.request_path += form_encode(*params);
  }
  // Compact, keys in the map's order, every character outside ASCII as \uXXXX.
  if (payload && !payload->empty()) request.body = payload->dump(-1, ' ', true);
  return request;
}

// Sent as a header, a line break in a credential would add header lines.
bool has_control_character(const std::string& text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t code = 0;
    const std::size_t length = utf8_char(text, pos, code);
    if (length > 0 && breaks_the_line(code)) return true;
    pos += length == 0 ? 1 : length;
  }
  return false;
}

// The sCode of the answer's first data element, a text or the digits of a
// JSON integer; "" when there is none.
std::string first_s_code(const AnswerDocument& answer) {
  const AnswerDocument* data = data_list(answer);
  const AnswerDocument* s_code = data != nullptr ? field_of(data->front(), "sCode") : nullptr;
  if (s_code == nullptr || !(s_code->is_string() || s_code->is_number_integer())) return "";
  return field_text(s_code);
}

std::string shown(const AnswerDocument& answer, const Secrets& secrets) {
  return display_text(redact_document(answer, secrets));
}

// Reads the response of one attempt: the answer of a success; nothing for a
// rate limit (HTTP 429 or code 50011), whose error text goes to
// `rate_limit_error`; every other outcome throws at once.
std::optional<AnswerDocument> read_response(const HttpResponse& response, const Secrets& secrets,
                                            std::string& rate_limit_error) {
  AnswerDocument answer = decode_answer_object(response.status, response.body, "OKX private API",
                                               "OKX returned non-JSON HTTP ", secrets);
  const std::string code = code_text(answer);
  if (response.status == 429 || code == "50011") {
    rate_limit_error = "OKX rate limit: " + shown(answer, secrets);
    return std::nullopt;
  }
  if (response.status >= 400 || code != "0") {
    throw OkxApiError("OKX private API error: " + shown(answer, secrets), code, first_s_code(answer));
  }
  return answer;
}

}  // namespace

void OKXClient::check_credentials() const {
  if (api_key.empty() || api_secret.empty() || api_passphrase.empty()) {
    throw ExchangeError("Missing OKX API credentials");
  }
  for (const std::string* credential : {&api_key, &api_secret, &api_passphrase}) {
    // Signed as UTF-8 and matched character by character when an echo is
    // hidden: a byte that is no UTF-8 would make both guesses.
    if (!valid_utf8(*credential)) throw ExchangeError("OKX API credentials are not valid UTF-8");
    if (has_control_character(*credential)) throw ExchangeError("OKX API credentials contain a control character");
  }
}

Secrets OKXClient::answer_secrets() const {
  Secrets secrets = {api_key, api_secret, api_passphrase};
  secrets.insert(secrets.end(), recent_signatures_.begin(), recent_signatures_.end());
  return secrets;
}

HttpResponse OKXClient::send_signed(const std::string& method, const std::string& request_path, const std::string& body,
                                    std::vector<std::string>& signatures) {
  const HeaderList headers = _headers(method, request_path, body);
  for (const auto& [name, value] : headers) {
    if (name != "OK-ACCESS-SIGN") continue;
    signatures.push_back(value);
    recent_signatures_.push_back(value);
    if (recent_signatures_.size() > kRecentSignatures) recent_signatures_.pop_front();
  }
  const std::optional<std::string> sent_body = body.empty() ? std::nullopt : std::optional<std::string>(body);
  return session->send(method, settings().BASE_URL + request_path, headers, sent_body);
}

void OKXClient::back_off(const std::string& path, std::int64_t attempt, std::int64_t retries) {
  const double base = settings().OKX_RETRY_BASE_SECONDS;
  // 2^attempt becomes infinite for very large attempt numbers; a base of 0 still waits 0.
  const double delay =
      base == 0.0 ? 0.0 : std::min(kLongestBackOffSeconds, base * std::pow(2.0, static_cast<double>(attempt)));
  console_line("[OKX RATE LIMIT] " + path + " retry " + std::to_string(attempt + 1) + "/" + std::to_string(retries) +
               " in " + fixed(delay, 1) + "s");
  sleep_(delay);
}

AnswerDocument OKXClient::private_request(const std::string& method, const std::string& path,
                                          const std::optional<QueryMap>& params,
                                          const std::optional<AnswerDocument>& payload,
                                          const ResendCheck& before_resend) {
  check_credentials();
  const BuiltRequest request = build_request(method, path, params, payload);
  Secrets secrets = {api_key, api_secret, api_passphrase};  // the attempts add their signatures
  const std::int64_t retries = settings().OKX_MAX_RETRIES;
  std::optional<std::string> last_error;
  // The latest send failed in transport: the exchange may have taken it all the same.
  bool outcome_unknown = false;
  double failed_attempt_seconds = 0.0;
  for (std::int64_t attempt = 0; attempt <= retries; ++attempt) {
    if (outcome_unknown && before_resend) {
      try {
        if (std::optional<AnswerDocument> found = before_resend(failed_attempt_seconds)) return std::move(*found);
        outcome_unknown = false;
      } catch (const std::exception& e) {
        last_error = redact(e.what(), secrets);  // still unknown: no re-send, look again next time
      }
    }
    if (!outcome_unknown || !before_resend) {
      const double attempt_started = monotonic_();
      try {
        const HttpResponse response = send_signed(request.method, request.request_path, request.body, secrets);
        std::string rate_limit_error;
        if (std::optional<AnswerDocument> answer = read_response(response, secrets, rate_limit_error)) {
          return std::move(*answer);
        }
        last_error = std::move(rate_limit_error);
        outcome_unknown = false;  // a rate limit means the request was not taken
      } catch (const TransportError& e) {
        last_error = redact(e.what(), secrets);
        outcome_unknown = true;
        failed_attempt_seconds = monotonic_() - attempt_started;
      }
    }
    if (attempt >= retries) break;
    back_off(path, attempt, retries);
  }
  throw ExchangeError("OKX request failed after " + std::to_string(retries) +
                      " retries: " + last_error.value_or("None"));
}

AnswerDocument OKXClient::signed_get_once(const std::string& path, const QueryMap& params) {
  check_credentials();
  const BuiltRequest request = build_request("GET", path, params, std::nullopt);
  Secrets secrets = {api_key, api_secret, api_passphrase};
  const HttpResponse response = send_signed(request.method, request.request_path, request.body, secrets);
  std::string rate_limit_error;
  std::optional<AnswerDocument> answer = read_response(response, secrets, rate_limit_error);
  if (!answer) throw ExchangeError(rate_limit_error);
  return std::move(*answer);
}

}  // namespace zarner
