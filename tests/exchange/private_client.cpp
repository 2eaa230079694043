// The private-half test helpers.
#include "private_client.h"

#include "common/platform.h"
#include "common/settings.h"

namespace zarner::test {

// Puts test credentials into the environment, empties them at the end, and builds a client whose
// clock and sleep come from FakeTime, so its sleeps take no real time.
ScopedCredentials::ScopedCredentials(const local_okx::Credentials& credentials) {
  set_env("OKX_API_KEY", credentials.key);
  set_env("OKX_API_SECRET", credentials.secret);
  set_env("OKX_API_PASSPHRASE", credentials.passphrase);
}

ScopedCredentials::~ScopedCredentials() {
  set_env("OKX_API_KEY", "");
  set_env("OKX_API_SECRET", "");
  set_env("OKX_API_PASSPHRASE", "");
}

void FakeTime::attach(OKXClient& client) {
  client.set_monotonic_clock_for_testing([this] { return now; });
  client.set_sleep_for_testing([this](double seconds) {
    sleeps.push_back(seconds);
    // Time moves on before on_sleep runs, so the callback sees the clock as it stands after the
    // wait.
    now += seconds;
    if (on_sleep) on_sleep();
  });
}

PrivateClient::PrivateClient(const std::string& base_url, const local_okx::Credentials& credentials)
    : credentials(credentials) {
  settings->BASE_URL = base_url;
  client = std::make_unique<OKXClient>();
  time.attach(*client);
}

}  // namespace zarner::test
