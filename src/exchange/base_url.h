// The start-up's check of OKX_BASE_URL: signed requests carry the API key and
// passphrase, so the endpoint must be https://, or http:// on this machine
// only, and the URL must carry no credentials of its own; and since every
// request path is appended to it as it stands, it is a scheme, a host and an
// optional port, nothing more.
#pragma once

#include <string>

namespace zarner {

// The URL that request paths are appended to: `url` without its one trailing
// "/" when it has one. Throws ConfigError with one line unless the URL starts
// with https://, or with http:// and its host is 127.0.0.1, localhost or
// [::1]; when it holds a user name or password ("user:password@" before the
// host), with a line that shows neither; and when it has no usable host, a
// port that is empty or no number from 1 to 65535, a path other than one
// trailing "/", a query or a fragment.
std::string usable_base_url(const std::string& url);

}  // namespace zarner
