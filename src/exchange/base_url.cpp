// Scheme, host, user-info, port and path test of the configured exchange
// endpoint. The lines never show the URL: what a user put into it is theirs.
#include "exchange/base_url.h"

#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/parse_rules.h"

namespace zarner {

namespace {

constexpr const char* kOnlyHostAndPort =
    "; give only the scheme, the host and an optional port, such as https://www.okx.com";

// Accepts a URL by its scheme, whatever its letter case, and for plain http also by its host.
// check_base_url calls host_of only after the http prefix is confirmed, because host_of cuts off
// that many characters without looking at them. Anything else throws.
bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  return url.size() >= scheme.size() && lower(url.substr(0, scheme.size())) == scheme;
}

// What follows "scheme://".
std::string_view after_scheme(std::string_view url) { return url.substr(url.find("://") + 3); }

// The "[user@]host[:port]" of "scheme://[user@]host[:port][/...]".
std::string_view authority_of(std::string_view url) {
  const std::string_view rest = after_scheme(url);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The "host[:port]" of the authority: without user info.
std::string_view host_and_port(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

// The host part of "host[:port]": an IPv6 literal with its brackets; the
// whole text when a bracket is not closed.
std::string_view host_part(std::string_view host_port) {
  if (!host_port.empty() && host_port.front() == '[') {
    const auto close = host_port.find(']');
    return close == std::string_view::npos ? host_port : host_port.substr(0, close + 1);
  }
  return host_port.substr(0, host_port.find(':'));
}

// The host of the URL: brackets of an IPv6 literal removed, lower-cased.
std::string host_of(std::string_view url) {
  std::string_view host = host_part(host_and_port(authority_of(url)));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return lower(host);
}

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool all_of(std::string_view text, bool (*allowed)(char)) {
  for (const char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool ipv6_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// A host name or IPv4 address of letters, digits, "-", "." and "_", or an IPv6
// literal in brackets.
bool usable_host(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return all_of(host.substr(1, host.size() - 2), ipv6_char);
  }
  return !host.empty() && all_of(host, name_char);
}

// What may follow the host: nothing, or ":" and a port from 1 to 65535.
void check_port(std::string_view after_host) {
  if (after_host.empty()) return;
  const std::string_view port = after_host.substr(1);
  if (after_host.front() != ':') throw ConfigError("OKX_BASE_URL has a host that is no host name or address");
  if (port.empty()) {
    throw ConfigError("OKX_BASE_URL has an empty port after its colon; give the port, or leave the colon out");
  }
  const int number = port.size() <= 5 && all_of(port, digit) ? std::stoi(std::string(port)) : 0;
  if (number < 1 || number > 65535) throw ConfigError("OKX_BASE_URL has a port that is no number from 1 to 65535");
}

// What follows the authority: nothing or one "/"; a path, a query or a
// fragment would stand between the host and every request path.
void check_nothing_after_port(std::string_view tail) {
  const std::string_view path = tail.substr(0, tail.find_first_of("?#"));
  if (path.size() > 1) throw ConfigError(std::string("OKX_BASE_URL must not hold a path") + kOnlyHostAndPort);
  const std::string_view rest = tail.substr(path.size());
  if (!rest.empty() && rest.front() == '?') {
    throw ConfigError(std::string("OKX_BASE_URL must not hold a query") + kOnlyHostAndPort);
  }
  if (!rest.empty()) throw ConfigError(std::string("OKX_BASE_URL must not hold a fragment") + kOnlyHostAndPort);
}

}  // namespace

std::string usable_base_url(const std::string& url) {
  const bool safe_endpoint = starts_with_scheme(url, "https://") ||
                             (starts_with_scheme(url, "http://") && is_loopback_host(host_of(url)));
  if (!safe_endpoint) {
    throw ConfigError(
        "OKX_BASE_URL must start with https:// (http:// is accepted only for 127.0.0.1, localhost or [::1])");
  }
  // A user name or password would go out as Basic authentication with every
  // request and stand in every text that shows the URL; the message names
  // neither.
  const std::string_view authority = authority_of(url);
  if (authority.find('@') != std::string_view::npos) {
    throw ConfigError("OKX_BASE_URL must not hold a user name or password");
  }
  const std::string_view host = host_part(authority);
  if (host.empty()) throw ConfigError("OKX_BASE_URL has no host");
  if (!usable_host(host)) throw ConfigError("OKX_BASE_URL has a host that is no host name or address");
  check_port(authority.substr(host.size()));
  const std::string_view tail = after_scheme(url).substr(authority.size());
  check_nothing_after_port(tail);
  return tail.empty() ? url : url.substr(0, url.size() - 1);
}

}  // namespace zarner
