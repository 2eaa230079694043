// Helpers of the private-half tests: credentials given through the
// environment as the start-up gives them, a fake clock and sleep for the
// back-off, the snapshot and the fill wait, and the text of a failed call.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "exchange/okx_client.h"
#include "local_okx.h"
#include "support/local_exchange.h"
#include "support/temp_dir.h"

namespace zarner::test {

// Sets OKX_API_KEY, OKX_API_SECRET and OKX_API_PASSPHRASE for the test and
// empties them again at its end.
class ScopedCredentials {
 public:
  explicit ScopedCredentials(const local_okx::Credentials& credentials);
  ~ScopedCredentials();
  ScopedCredentials(const ScopedCredentials&) = delete;
  ScopedCredentials& operator=(const ScopedCredentials&) = delete;
};

// A monotonic clock that moves only when the client sleeps, and the lengths
// of those sleeps. `on_sleep` runs inside each sleep (to change the world
// between two attempts or two polls).
struct FakeTime {
  double now = 1000.0;
  std::vector<double> sleeps;
  std::function<void()> on_sleep;

  void attach(OKXClient& client);
};

// A client of `base_url` with the local exchange's test credentials and fake time.
struct PrivateClient {
  explicit PrivateClient(const std::string& base_url, const local_okx::Credentials& credentials = test_credentials());

  ScopedSettings settings;
  ScopedCredentials credentials;
  std::unique_ptr<OKXClient> client;
  FakeTime time;
  OKXClient* operator->() { return client.get(); }
};

// A buy of ETH-USDT fills whole lot steps of 0.000001 ETH, so it spends a
// little less than its amount: at most one step's worth at about 2000 USDT.
// Far less than any second order would take.
constexpr double kOneEthLotStepInUsdt = 0.003;

// The error text of `call`, or "" when it returned.
template <typename Call>
std::string error_of(Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace zarner::test
