// The deadline of a whole request, beside the stall limit of each wait for
// data: an answer that keeps coming a byte at a time, never long enough apart
// to stall, ends at the deadline as a transport failure, on the bare session,
// on a public call (not retried) and on a signed call (retried, then read);
// the session serves the next request as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "canned_server.h"
#include "common/errors.h"
#include "common/settings.h"
#include "exchange/http_session.h"
#include "exchange/okx_client.h"
#include "private_client.h"
#include "support/local_exchange.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

using local_okx::Fault;
using local_okx::FaultKind;
using Clock = std::chrono::steady_clock;

constexpr const char* kTicker = "/api/v5/market/ticker";
constexpr const char* kBalance = "/api/v5/account/balance";

TEST(RequestDeadline, AnAnswerStillTricklingAtTheDeadlineIsATransportFailure) {
  // A byte every 0.4 s never stalls against the 2-second limit; the whole
  // 100-byte answer would take 40 s.
  test::CannedServer server;
  server.answer({200, std::string(100, 'x'), {}, 400});
  HttpSession session;
  session.set_timeouts(15, 2, 3);
  const auto started = Clock::now();
  try {
    session.send("GET", server.base_url() + "/trickle?n=1");
    ADD_FAILURE() << "read whole";
  } catch (const TransportError& e) {
    EXPECT_EQ(std::string(e.what()),
              "OKX transport error: no complete answer within 3 seconds (GET " + server.base_url() + "/trickle)");
  }
  const auto waited = Clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_LT(waited, std::chrono::milliseconds(4900));

  server.answer({200, "whole", {}, 0});
  EXPECT_EQ(session.send("GET", server.base_url() + "/next").body, "whole") << "the session serves on";
}

TEST(RequestDeadline, AnAnswerCompleteBeforeTheDeadlineIsReadWhole) {
  test::CannedServer server;
  server.answer({200, "abcd", {}, 400});
  HttpSession session;
  session.set_timeouts(15, 2, 3);
  EXPECT_EQ(session.send("GET", server.base_url() + "/in-time").body, "abcd");
}

TEST(RequestDeadline, APublicCallEndsAtTheDeadlineWithoutARetryAndTheNextOneIsNormal) {
  test::LocalExchange exchange;
  test::ScopedSettings settings;
  settings->BASE_URL = exchange.base_url();
  OKXClient client;
  client.set_timeouts_for_testing(15, 5, 2);
  exchange->script_fault(std::string("GET ") + kTicker, Fault{FaultKind::trickle, 1, 200});
  const std::string error = test::error_of([&] { client.last_price("ETH-USDT"); });
  EXPECT_EQ(error, "OKX transport error: no complete answer within 2 seconds (GET " + exchange.base_url() + kTicker +
                       ")");
  EXPECT_EQ(exchange.requests(kTicker).size(), 1u) << "a public call makes one attempt";
  EXPECT_GT(client.last_price("ETH-USDT"), 0.0);
}

TEST(RequestDeadline, ASignedCallReachingTheDeadlineIsRetriedAfterItsRetryLine) {
  test::LocalExchange exchange;
  test::PrivateClient client(exchange.base_url());
  client->set_timeouts_for_testing(15, 5, 2);
  exchange->script_fault(std::string("GET ") + kBalance, Fault{FaultKind::trickle, 1, 200});
  testing::internal::CaptureStdout();
  double usdt = 0.0;
  const std::string error = test::error_of([&] { usdt = client->available_balance("USDT"); });
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "");
  EXPECT_EQ(usdt, 1000.0);
  EXPECT_EQ(output, "[OKX RATE LIMIT] /api/v5/account/balance retry 1/5 in 1.0s\n");
  const auto log = exchange.requests(kBalance);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].fault, "trickle");
  EXPECT_EQ(log[1].fault, "");
}

}  // namespace
}  // namespace zarner
