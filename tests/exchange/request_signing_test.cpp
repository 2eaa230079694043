// Signing of private requests: an outside known-answer vector, the request
// time stamp's milliseconds, and the header map in its order.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "exchange/okx_client.h"
#include "private_client.h"
#include "request_auth.h"

namespace zarner {
namespace {

// Checks the time stamp, signature and header list of private requests without sending any.
// set_clock freezes the wall clock, so the expected signature can be computed for a known stamp,
// and TearDown gives the clock back. Credentials have to be set before the client is built, since
// it reads them then, while the clock and the demo setting are read at the call.
class Signing : public ::testing::Test {
 protected:
  void TearDown() override { set_utc_clock_for_testing(nullptr); }

  // Fixes the wall clock at an ISO time such as 2024-01-02T03:04:05.678999.
  static void set_clock(const std::string& iso) {
    const std::int64_t micros = parse_iso_micros(iso).value();
    // Captures micros by value because the clock function outlives this call.
    set_utc_clock_for_testing([micros] { return micros; });
  }

  test::ScopedSettings settings_;
};

TEST_F(Signing, MatchesTheOutsideKnownAnswer) {
  // Computed by an independent implementation of OKX's signing.
  test::ScopedCredentials credentials({"key", "chNVCJ4GyTYO_Fw5w9h3mhzrZOtjYvhSLVHOmiFoxBFAoKpV", "pass", false});
  OKXClient client;
  const std::string expected = "PJ61e1nb2F2Qd7D8SPiaIcx2gjdELc+o0ygzre9z33k=";
  EXPECT_EQ(client._sign("2020-12-08T09:08:57.715Z", "GET", "/api/v5/account/balance"), expected);
  // The lower-case method and the explicit empty body must give the same signature as the line
  // above.
  EXPECT_EQ(client._sign("2020-12-08T09:08:57.715Z", "get", "/api/v5/account/balance", ""), expected);
}

TEST_F(Signing, SignsQueryAndBodyExactlyAndAnEmptySecretToo) {
  struct Case {
    std::string secret, method, path, body;
  };
  const std::vector<Case> cases = {
      {"s3cret", "GET", "/api/v5/trade/order?instId=BTC-USDT&ordId=12345", ""},
      {"s3cret", "post", "/api/v5/trade/order", R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy"})"},
      {"", "GET", "/api/v5/account/balance", ""},
  };
  const std::string ts = "2024-01-02T03:04:05.678Z";
  for (const auto& c : cases) {
    test::ScopedCredentials credentials({"key", c.secret, "pass", false});
    OKXClient client;
    const std::string upper = c.method == "post" ? "POST" : c.method;
    const std::string signature = client._sign(ts, c.method, c.path, c.body);
    // The signed text is the four parts joined with nothing between them, with the method in
    // capitals.
    EXPECT_EQ(signature, local_okx::okx_signature(c.secret, ts + upper + c.path + c.body)) << c.path;
    // An HMAC-SHA256 digest has 32 bytes, and Base64 writes them as 11 groups of 4 characters, 44
    // in all.
    EXPECT_EQ(signature.size(), 44u);
  }
}

TEST_F(Signing, TimeStampHasTruncatedMilliseconds) {
  struct Case {
    std::string clock, stamp;
  };
  // Rounding would turn .678999 into .679 and push the 1999 stamp into the year 2000.
  const std::vector<Case> cases = {
      {"2024-01-02T03:04:05.678999", "2024-01-02T03:04:05.678Z"},
      {"2024-01-02T03:04:05", "2024-01-02T03:04:05.000Z"},
      {"2024-01-02T03:04:05.000999", "2024-01-02T03:04:05.000Z"},
      {"1999-12-31T23:59:59.999999", "1999-12-31T23:59:59.999Z"},
      {"2020-12-08T09:08:57.715", "2020-12-08T09:08:57.715Z"},
  };
  OKXClient client;
  for (const auto& c : cases) {
    set_clock(c.clock);
    EXPECT_EQ(client._timestamp(), c.stamp) << c.clock;
  }
}

TEST_F(Signing, HeadersComeInOrderWithTheSignedTimeStampAndTheDemoHeaderLast) {
  test::ScopedCredentials credentials({"the-key", "the-secret", "the-pass", false});
  OKXClient client;
  set_clock("2024-01-02T03:04:05.678999");
  for (bool demo : {false, true}) {
    settings_->OKX_DEMO_TRADING = demo;
    // Passed in lower case while the expected signature uses GET, so the method must be in
    // capitals before signing.
    const HeaderList headers = client._headers("get", "/api/v5/trade/order?instId=BTC-USDT&ordId=1");
    HeaderList expected = {
        {"Content-Type", "application/json"},
        {"OK-ACCESS-KEY", "the-key"},
        {"OK-ACCESS-SIGN",
         client._sign("2024-01-02T03:04:05.678Z", "GET", "/api/v5/trade/order?instId=BTC-USDT&ordId=1")},
        {"OK-ACCESS-TIMESTAMP", "2024-01-02T03:04:05.678Z"},
        {"OK-ACCESS-PASSPHRASE", "the-pass"},
    };
    if (demo) expected.emplace_back("x-simulated-trading", "1");
    EXPECT_EQ(headers, expected) << "demo " << demo;
  }
  // A map built a millisecond later has a new time stamp and signature.
  const HeaderList first = client._headers("GET", "/api/v5/account/balance");
  // Just one microsecond after .678999, but enough to move the truncated stamp from .678 to .679.
  set_clock("2024-01-02T03:04:05.679");
  const HeaderList second = client._headers("GET", "/api/v5/account/balance");
  // Entries 2 and 3 are OK-ACCESS-SIGN and OK-ACCESS-TIMESTAMP.
  EXPECT_NE(first[2].second, second[2].second);
  EXPECT_NE(first[3].second, second[3].second);
}

}  // namespace
}  // namespace zarner
