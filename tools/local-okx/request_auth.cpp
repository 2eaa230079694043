// Signature and header checks of the private endpoints.
#include "request_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace zarner::local_okx {
namespace {

// Decides whether a private request is properly signed. check_request_auth first requires all four
// headers, then tests timestamp, key, passphrase, environment and signature in that order, and
// returns the first failure, or nothing when all pass. Refusals are built here with HTTP status
// 401 and differ in code and message.
ApiError unauthorized(const std::string& code, const std::string& msg) { return ApiError{401, code, msg}; }

// CRYPTO_memcmp takes a time that does not depend on where the texts differ. It reads the same
// number of bytes from both, so the lengths must be compared first.
bool same_text(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string okx_signature(const std::string& secret, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  // Base64 makes 4 characters of every 3 bytes begun, and EVP_EncodeBlock adds a zero byte: the
  // 32-byte digest needs 45, of which the resize keeps 44.
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(length));
  encoded.resize(static_cast<std::size_t>(written));
  return encoded;
}

std::optional<std::int64_t> parse_request_timestamp(const std::string& text) {
  // Exactly three decimals are required, so the seventh group is milliseconds as it stands.
  static const std::regex form(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})Z$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  auto field = [&](int i) { return std::atoi(m[i].str().c_str()); };
  std::tm tm{};
  tm.tm_year = field(1) - 1900;
  tm.tm_mon = field(2) - 1;
  tm.tm_mday = field(3);
  tm.tm_hour = field(4);
  tm.tm_min = field(5);
  tm.tm_sec = field(6);
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59)
    return std::nullopt;
  // timegm reads the fields as UTC and normalizes its argument, turning 31 April into 1 May, so it
  // works on a copy whose day is compared with the original.
  std::tm check = tm;
  const std::time_t seconds = timegm(&check);
  if (check.tm_mday != tm.tm_mday) return std::nullopt;  // such as 31 April
  return static_cast<std::int64_t>(seconds) * 1000 + field(7);
}

std::optional<ApiError> check_request_auth(const SignedRequest& request, const std::optional<Credentials>& credentials,
                                           std::int64_t now_ms) {
  const std::string key = request.header("OK-ACCESS-KEY").value_or("");
  const std::string passphrase = request.header("OK-ACCESS-PASSPHRASE").value_or("");
  const std::string sign = request.header("OK-ACCESS-SIGN").value_or("");
  const std::string timestamp = request.header("OK-ACCESS-TIMESTAMP").value_or("");
  if (key.empty()) return unauthorized("50103", "Request header \"OK-ACCESS-KEY\" cannot be empty.");
  if (passphrase.empty()) return unauthorized("50104", "Request header \"OK-ACCESS-PASSPHRASE\" cannot be empty.");
  if (sign.empty()) return unauthorized("50106", "Request header \"OK-ACCESS-SIGN\" cannot be empty.");
  if (timestamp.empty()) return unauthorized("50107", "Request header \"OK-ACCESS-TIMESTAMP\" cannot be empty.");
  const auto stamp_ms = parse_request_timestamp(timestamp);
  if (!stamp_ms) return unauthorized("50112", "Invalid OK-ACCESS-TIMESTAMP.");
  // A difference of exactly 30000 ms still passes, in either direction.
  if (*stamp_ms > now_ms + 30'000 || *stamp_ms < now_ms - 30'000)
    return unauthorized("50102", "Timestamp request expired");
  // Without configured credentials every key is refused here, which also protects the dereferences
  // below.
  if (!credentials || !same_text(key, credentials->key)) return unauthorized("50111", "Invalid OK-ACCESS-KEY.");
  if (!same_text(passphrase, credentials->passphrase))
    return unauthorized("50105", "Request header OK-ACCESS-PASSPHRASE incorrect.");
  const auto simulated = request.header("x-simulated-trading");
  const bool demo_request = simulated.has_value() && *simulated == "1";
  // Refuses both a demo key without the header value "1" and a live key with it.
  if (demo_request != credentials->demo) return unauthorized("50101", "APIKey does not match current environment.");
  const std::string expected =
      okx_signature(credentials->secret, timestamp + request.method + request.target + request.body);
  if (!same_text(sign, expected)) return unauthorized("50113", "Invalid Sign");
  return std::nullopt;
}

}  // namespace zarner::local_okx
