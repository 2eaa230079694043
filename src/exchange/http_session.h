// The HTTP layer of the exchange client: one libcurl easy handle kept for the
// client's life, so connections, TLS sessions and DNS answers are reused.
// TLS verification is always on; redirects are never followed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarner {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The largest answer body read: far above any answer the exchange sends (80
// candles are about 10 KB), small enough that a runaway body cannot exhaust
// memory. Reading stops there and the transfer fails.
inline constexpr std::size_t kLargestAnswerBytes = std::size_t{4} << 20;
inline constexpr const char* kLargestAnswerText = "4 MiB";

// The longest any one request may take, from its start to its answer's last
// byte, the connection included: a server that keeps sending a byte now and
// then, never long enough apart for the stall limit, holds the bot no longer.
inline constexpr long kRequestDeadlineSeconds = 60;

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpSession {
 public:
  // Uses the CA bundle "cacert.pem" beside the executable when present, else
  // the system's. Throws TransportError when libcurl cannot make a handle.
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Sends one request and returns whatever status the server answered. A
  // failure of the transfer itself throws TransportError, and so does a body
  // larger than kLargestAnswerBytes, an answer not complete by the deadline
  // or an error while receiving (such as running out of memory); the user's
  // interrupt aborts the transfer and throws Interrupted. However a request
  // fails, the next one works.
  HttpResponse send(const std::string& method, const std::string& url, const HeaderList& headers = {},
                    const std::optional<std::string>& body = std::nullopt);

  // Trusts exactly the CA certificates in `file` (tests use their own CA).
  void set_ca_file(const std::filesystem::path& file);
  const std::optional<std::filesystem::path>& ca_file() const { return ca_file_; }

  // Seconds to connect, seconds without a byte moving in either direction
  // (once connected) before a transfer counts as stalled, and seconds for the
  // whole request; 15, 15 and kRequestDeadlineSeconds unless a test shortens them.
  void set_timeouts(long connect_seconds, long stall_seconds, long deadline_seconds = kRequestDeadlineSeconds);

 private:
  void* handle_;  // CURL*, kept opaque so that callers need no libcurl header
  std::optional<std::filesystem::path> ca_file_;
  long connect_seconds_ = 15;
  long stall_seconds_ = 15;
  long deadline_seconds_ = kRequestDeadlineSeconds;
};

// "cacert.pem" in the running executable's folder when that file exists.
std::optional<std::filesystem::path> bundled_ca_file();

}  // namespace zarner
