// The client against the local exchange on 127.0.0.1: market data, the error
// texts of the exchange's faults, one connection for many requests, HTTPS with
// a trusted and an untrusted CA, and the user's interrupt mid-request.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/errors.h"
#include "common/interrupt.h"
#include "common/parse_rules.h"
#include "common/platform.h"
#include "exchange/okx_client.h"
#include "support/local_exchange.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

using local_okx::Fault;
using local_okx::FaultKind;

// Runs the client's public calls against the local exchange and compares the results with the
// exchange's own state and request log. The first fixture serves plain HTTP, with faults scripted
// per path before a call; the second gives the exchange a certificate and varies the CA file the
// client checks it against. Connection ids in the log show whether requests shared a connection.
// The interrupt test raises an interrupt from a second thread and has to clear it again
// afterwards.
class PublicMarket : public ::testing::Test {
 protected:
  PublicMarket() {
    // Public calls need no credentials.
    set_env("OKX_API_KEY", "");
    set_env("OKX_API_SECRET", "");
    set_env("OKX_API_PASSPHRASE", "");
    settings_->BASE_URL = exchange_.base_url();
    // Built here and not as a plain member, because the client reads the credentials at
    // construction and the variables must be empty by then.
    client_ = std::make_unique<OKXClient>();
  }

  test::LocalExchange exchange_;
  test::ScopedSettings settings_;
  std::unique_ptr<OKXClient> client_;
};

TEST_F(PublicMarket, LastPriceIsTheExchangesCurrentPriceFromAnUnsignedGet) {
  const double price = client_->last_price("BTC-USDT");
  EXPECT_EQ(price, exchange_->current_price("BTC-USDT"));
  const auto requests = exchange_.requests("/api/v5/market/ticker");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/v5/market/ticker?instId=BTC-USDT");
  EXPECT_EQ(requests[0].body, "");
  // Names are put in lower case first, as HTTP header names ignore case; rfind at position 0 then
  // tests for the prefix.
  for (const auto& [name, value] : requests[0].headers) {
    EXPECT_NE(lower(name).rfind("ok-access", 0), 0u) << name;
    EXPECT_NE(lower(name), "x-simulated-trading");
  }
}

TEST_F(PublicMarket, CandlesAreOldestFirstAndEndAtTheCurrentPrice) {
  struct Case {
    std::string bar;
    std::int64_t limit;
    std::int64_t step_ms;
  };
  // step_ms is the bar length: 15 minutes times 60'000 ms is 900'000.
  const std::vector<Case> cases = {{"1m", 80, 60'000}, {"1m", 2, 60'000}, {"15m", 5, 900'000}};
  for (const auto& c : cases) {
    const auto rows = client_->candles("ETH-USDT", c.bar, c.limit);
    // Stops on a wrong count, which keeps rows.back() from being called on an empty list.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.limit)) << c.bar;
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].ts - rows[i - 1].ts, c.step_ms) << c.bar;
    EXPECT_EQ(rows.back().close, exchange_->current_price("ETH-USDT")) << c.bar;
    EXPECT_EQ(exchange_.requests("/api/v5/market/candles").back().target,
              "/api/v5/market/candles?instId=ETH-USDT&bar=" + c.bar + "&limit=" + std::to_string(c.limit));
  }
}

TEST_F(PublicMarket, UnknownInstrumentFailsWithTheExchangesAnswer) {
  const std::string answer =
      "{'code': '51001', 'data': [], 'msg': \"Instrument ID, Instrument ID code or Spread ID doesn't exist.\"}";
  // The plus turns both lambdas into plain function pointers; as lambdas they would have two
  // different types and could not share one list.
  for (auto call : {+[](OKXClient& c) { c.last_price("NOPE-USDT"); }, +[](OKXClient& c) { c.candles("NOPE-USDT"); }}) {
    try {
      call(*client_);
      ADD_FAILURE() << "no error";
    } catch (const ExchangeError& e) {
      EXPECT_EQ(std::string(e.what()), "OKX public API error: " + answer);
    }
  }
}

TEST_F(PublicMarket, FaultsFailTheCallOnceWithTheirOwnErrorKind) {
  const std::string url = exchange_.base_url() + "/api/v5/market/ticker?instId=BTC-USDT";
  const std::string transport = "OKX transport error: ";
  struct Case {
    Fault fault;
    bool transport_kind;
    std::string error;  // whole text, or its start for transport errors
  };
  const std::vector<Case> cases = {
      {{FaultKind::http_429}, false, "OKX HTTP 429 error: GET " + url},
      {{FaultKind::unavailable_503}, false, "OKX HTTP 503 error: GET " + url},
      {{FaultKind::html_500}, false, "OKX HTTP 500 error: GET " + url},
      {{FaultKind::rate_limit_200},
       false,
       "OKX public API error: {'code': '50011', 'data': [], 'msg': 'Rate limit reached. Please refer to API "
       "documentation and throttle requests accordingly.'}"},
      {{FaultKind::not_json}, false, "OKX public API returned non-JSON HTTP 200: upstream busy, not a JSON answer"},
      {{FaultKind::empty_body}, false, "OKX public API returned non-JSON HTTP 200: "},
      {{FaultKind::close_connection}, true, transport},
      {{FaultKind::cut_body}, true, transport},
      {{FaultKind::slow, 1, 2500}, true, transport},
  };
  // The slow fault holds its answer for 2500 ms, so the limit of 1 second has to run out first.
  client_->set_timeouts_for_testing(15, 1);
  for (const auto& c : cases) {
    exchange_->clear_request_log();
    exchange_->script_fault("/api/v5/market/ticker", c.fault);
    try {
      client_->last_price("BTC-USDT");
      ADD_FAILURE() << "no error for " << c.error;
    } catch (const TransportError& e) {
      EXPECT_TRUE(c.transport_kind) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      // Transport errors name the URL without its query, unlike the HTTP status errors above,
      // which carry ?instId=BTC-USDT.
      EXPECT_NE(std::string(e.what()).find("(GET " + exchange_.base_url() + "/api/v5/market/ticker)"),
                std::string::npos)
          << e.what();
    } catch (const ExchangeError& e) {
      EXPECT_FALSE(c.transport_kind) << e.what();
      EXPECT_EQ(e.what(), c.error);
    }
    // Exactly one attempt, and the client works again right after.
    EXPECT_EQ(exchange_.requests("/api/v5/market/ticker").size(), 1u) << c.error;
    // Succeeds because the one failed request used up the fault; a leftover would also spoil the
    // next case.
    EXPECT_EQ(client_->last_price("BTC-USDT"), exchange_->current_price("BTC-USDT")) << c.error;
  }
}

TEST_F(PublicMarket, ManyRequestsShareOneConnection) {
  for (int i = 0; i < 10; ++i) {
    client_->last_price("ETH-USDT");
    client_->candles("BTC-USDT", "1m", 3);
  }
  const auto requests = exchange_.requests();
  ASSERT_EQ(requests.size(), 20u);
  // An equal id for all 20 requests proves that the client reused its connection across
  // instruments and paths.
  for (const auto& request : requests) EXPECT_EQ(request.connection_id, requests[0].connection_id);
}

TEST_F(PublicMarket, InterruptAbortsARequestAtOnce) {
  // The answer takes 5 seconds and the interrupt comes after 200 ms, so an end within 2 seconds
  // shows that the wait was cut off.
  exchange_->script_fault("/api/v5/market/ticker", {FaultKind::slow, 1, 5000});
  std::thread interrupter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    request_interrupt_for_testing();
  });
  const auto started = std::chrono::steady_clock::now();
  bool interrupted = false;
  try {
    client_->last_price("BTC-USDT");
  } catch (const Interrupted&) {
    interrupted = true;
  }
  // Joined before the clear: an interrupt still to come would otherwise be set after it and break
  // later tests.
  interrupter.join();
  clear_interrupt_for_testing();
  EXPECT_TRUE(interrupted);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
}

// Members are built in the order they are declared: the directory first, then the certificates
// made in it, then the exchange that is given the first pair. Moving the exchange up would hand it
// paths that are not built yet.
class HttpsMarket : public ::testing::Test {
 protected:
  test::TempDir dir_;
  test::TestCertificates trusted_ = test::make_test_certificates(dir_.path(), "trusted");
  test::TestCertificates other_ = test::make_test_certificates(dir_.path(), "other");
  test::LocalExchange exchange_{test::small_scenario(), {0, trusted_.cert_file, trusted_.key_file}};
  test::ScopedSettings settings_;
};

TEST_F(HttpsMarket, TrustsOnlyTheCaThatSignedTheServer) {
  struct Case {
    std::string host;
    std::optional<std::string> ca_file;  // absent: the system's bundle
    bool accepted;
  };
  // Both host names work with one certificate, so it must cover the IP address as well as
  // localhost. The last two cases fail since neither the other CA nor the system's bundle vouches
  // for this server.
  const std::vector<Case> cases = {
      {"127.0.0.1", trusted_.ca_file, true},
      {"localhost", trusted_.ca_file, true},
      {"127.0.0.1", other_.ca_file, false},
      {"127.0.0.1", std::nullopt, false},
  };
  for (const auto& c : cases) {
    settings_->BASE_URL = "https://" + c.host + ":" + std::to_string(exchange_.port());
    // A new client for each case, so that no connection accepted under an earlier CA is reused.
    OKXClient client;
    if (c.ca_file) client.set_ca_file_for_testing(*c.ca_file);
    if (c.accepted) {
      EXPECT_EQ(client.last_price("BTC-USDT"), exchange_->current_price("BTC-USDT")) << c.host;
    } else {
      EXPECT_THROW(client.last_price("BTC-USDT"), TransportError) << c.host;
    }
  }
}

TEST_F(HttpsMarket, KeepsOneTlsConnectionForManyRequests) {
  settings_->BASE_URL = exchange_.base_url();
  OKXClient client;
  client.set_ca_file_for_testing(trusted_.ca_file);
  for (int i = 0; i < 5; ++i) client.candles("BTC-USDT", "1m", 2);
  const auto requests = exchange_.requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) EXPECT_EQ(request.connection_id, requests[0].connection_id);
}

}  // namespace
}  // namespace zarner
