// The authentication of a signed call: the request time stamp, the Base64
// HMAC-SHA256 signature over time stamp + METHOD + path?query + body, and the
// header map that carries them (OpenSSL does the hash and the Base64).
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>

#include "common/clock.h"
#include "common/errors.h"
#include "common/settings.h"
#include "exchange/answer_fields.h"
#include "exchange/okx_client.h"

namespace zarner {
namespace {

std::string base64(const unsigned char* bytes, unsigned length) {
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes, static_cast<int>(length));
  encoded.resize(static_cast<std::size_t>(written));
  return encoded;
}

}  // namespace

std::string OKXClient::_timestamp() {
  const std::int64_t micros = utc_now_micros();
  const std::int64_t in_second = ((micros % 1'000'000) + 1'000'000) % 1'000'000;
  // The ISO text of the whole second ("2024-01-02T03:04:05+00:00") gives the date and time.
  const std::string second = iso_from_micros(micros - in_second).substr(0, 19);
  const int millis = static_cast<int>(in_second / 1000);  // truncated, never rounded
  std::string out = second + '.';
  out += static_cast<char>('0' + millis / 100);
  out += static_cast<char>('0' + millis / 10 % 10);
  out += static_cast<char>('0' + millis % 10);
  out += 'Z';
  return out;
}

std::string OKXClient::_sign(const std::string& timestamp, const std::string& method, const std::string& request_path,
                             const std::string& body) {
  const std::string message = timestamp + upper_ascii(method) + request_path + body;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (HMAC(EVP_sha256(), api_secret.data(), static_cast<int>(api_secret.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length) == nullptr) {
    throw ExchangeError("OKX request signature could not be computed");
  }
  return base64(digest, length);
}

HeaderList OKXClient::_headers(const std::string& method, const std::string& request_path, const std::string& body) {
  const std::string timestamp = _timestamp();
  HeaderList headers = {
      {"Content-Type", "application/json"},
      {"OK-ACCESS-KEY", api_key},
      {"OK-ACCESS-SIGN", _sign(timestamp, method, request_path, body)},
      {"OK-ACCESS-TIMESTAMP", timestamp},
      {"OK-ACCESS-PASSPHRASE", api_passphrase},
  };
  if (settings().OKX_DEMO_TRADING) headers.emplace_back("x-simulated-trading", "1");
  return headers;
}

}  // namespace zarner
