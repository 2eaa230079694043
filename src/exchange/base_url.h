// The start-up's check of OKX_BASE_URL: signed requests carry the API key and
// passphrase, so the endpoint must be https://, or http:// on this machine
// only, and the URL must carry no credentials of its own.
#pragma once

#include <string>

namespace zarner {

// Throws ConfigError with one line unless the URL starts with https://, or with
// http:// and its host is 127.0.0.1, localhost or [::1]; and when it holds a
// user name or password ("user:password@" before the host), with a line that
// shows neither.
void check_base_url(const std::string& url);

}  // namespace zarner
