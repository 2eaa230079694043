// Scheme, host and user-info test of the configured exchange endpoint.
#include "exchange/base_url.h"

#include <string_view>

#include "common/errors.h"
#include "common/parse_rules.h"

namespace zarner {

namespace {

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  return url.size() >= scheme.size() && lower(url.substr(0, scheme.size())) == scheme;
}

// The "[user@]host[:port]" of "scheme://[user@]host[:port][/...]".
std::string_view authority_of(std::string_view url) {
  std::string_view rest = url.substr(url.find("://") + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The host of "http://[user@]host[:port][/...]": brackets of an IPv6 literal
// removed, lower-cased.
std::string host_of(std::string_view url) {
  std::string_view authority = authority_of(url);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::string(authority);
    return lower(authority.substr(1, close - 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

}  // namespace

void check_base_url(const std::string& url) {
  const bool safe_endpoint = starts_with_scheme(url, "https://") ||
                             (starts_with_scheme(url, "http://") && is_loopback_host(host_of(url)));
  if (!safe_endpoint) {
    throw ConfigError(
        "OKX_BASE_URL must start with https:// (http:// is accepted only for 127.0.0.1, localhost or [::1])");
  }
  // A user name or password would go out as Basic authentication with every
  // request and stand in every text that shows the URL; the message names
  // neither.
  if (authority_of(url).find('@') != std::string_view::npos) {
    throw ConfigError("OKX_BASE_URL must not hold a user name or password");
  }
}

}  // namespace zarner
