// Answers of bounded size: a body past the size limit, header lines without
// end, a failed request of any kind and memory running out in the middle of a
// transfer each end that one request with a one-line transport failure, read
// no further than the limits, and leave the session serving the next request.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "canned_server.h"
#include "common/errors.h"
#include "exchange/http_session.h"
#include "exchange/okx_client.h"
#include "failing_allocation.h"
#include "flood_server.h"
#include "support/local_exchange.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

using local_okx::Fault;
using local_okx::FaultKind;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kLimit = static_cast<std::int64_t>(kLargestAnswerBytes);

// The text of the TransportError that `call` ends with; "" when it returns,
// "not a transport failure: ..." for any other error.
template <typename Call>
std::string transport_error_of(Call call) {
  try {
    call();
  } catch (const TransportError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not a transport failure: ") + e.what();
  }
  return "";
}

class AnswerSize : public testing::Test {
 protected:
  AnswerSize() {
    settings_->BASE_URL = exchange_.base_url();
    client_.set_timeouts_for_testing(15, 1);
  }

  std::string failure(const std::string& detail, const std::string& path = "/api/v5/market/ticker") const {
    return "OKX transport error: " + detail + " (GET " + exchange_.base_url() + path + ")";
  }

  // The next request on the same client is read as usual.
  void expect_next_request_normal(const std::string& after) {
    std::vector<CandleRow> rows;
    EXPECT_EQ(transport_error_of([&] { rows = client_.candles("ETH-USDT"); }), "") << "after " << after;
    EXPECT_EQ(rows.size(), 80u) << "after " << after;
  }

  test::LocalExchange exchange_;
  test::ScopedSettings settings_;
  OKXClient client_;
};

TEST_F(AnswerSize, AnAnswerUpToTheLimitIsReadAndOneByteMoreFailsTheRequestAlone) {
  const std::string too_large = "answer larger than 4 MiB";
  struct Case {
    std::string name;
    Fault fault;
    bool read;           // the ticker is read
    std::string detail;  // the failure's text; "" for any transport failure
  };
  const std::vector<Case> cases = {
      {"a body of exactly the limit", {FaultKind::huge_body, 1, 0, kLimit}, true, ""},
      {"a body one byte past the limit", {FaultKind::huge_body, 1, 0, kLimit + 1}, false, too_large},
      {"a body of 64 MiB", {FaultKind::huge_body, 1, 0, 64ll << 20}, false, too_large},
      {"a body without end (1 TiB)", {FaultKind::huge_body, 1, 0, 1ll << 40}, false, too_large},
      {"a body cut short", {FaultKind::cut_body, 1, 0}, false, ""},
      {"a connection closed without an answer", {FaultKind::close_connection, 1, 0}, false, ""},
      {"an answer after the stall limit", {FaultKind::delay_answer, 1, 2500}, false, "no data for 1 seconds"},
  };
  for (const auto& c : cases) {
    exchange_->clear_request_log();
    exchange_->script_fault("GET /api/v5/market/ticker", c.fault);
    const auto started = Clock::now();
    std::optional<double> price;
    const std::string error = transport_error_of([&] { price = client_.last_price("ETH-USDT"); });
    const auto took = Clock::now() - started;
    if (c.read) {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_EQ(price, exchange_->current_price("ETH-USDT")) << c.name;
    } else if (!c.detail.empty()) {
      EXPECT_EQ(error, failure(c.detail)) << c.name;
    } else {
      EXPECT_EQ(error.rfind("OKX transport error: ", 0), 0u) << c.name << ": " << error;
    }
    if (c.fault.kind == FaultKind::huge_body) {
      EXPECT_LT(took, std::chrono::seconds(5)) << c.name << ": read no further than the limit";
    }
    EXPECT_EQ(exchange_.requests("/api/v5/market/ticker").size(), 1u) << c.name << ": a public request is sent once";
    expect_next_request_normal(c.name);
  }
}

TEST_F(AnswerSize, RunningOutOfMemoryInsideATransferFailsThatRequestAloneAndTheSessionServesOn) {
  // 2 MiB is below the size limit: only the refused allocation fails the read.
  exchange_->script_fault("GET /api/v5/market/ticker", {FaultKind::huge_body, 1, 0, 2ll << 20});
  std::string error;
  {
    test::FailingAllocation failing(std::size_t{1} << 20);
    error = transport_error_of([&] { client_.last_price("ETH-USDT"); });
    EXPECT_TRUE(failing.refused()) << "the answer never needed a large allocation";
  }
  EXPECT_EQ(error, failure("out of memory while receiving the answer"));
  expect_next_request_normal("running out of memory");
  EXPECT_GT(client_.last_price("ETH-USDT"), 0.0);
}

TEST(AnswerHeaders, HeadersWithoutEndFailTheRequestBoundedAndTheSessionServesOn) {
  struct Case {
    std::string name;
    std::string start;
    std::string piece;
  };
  const std::vector<Case> cases = {
      {"header lines without end", "HTTP/1.1 200 OK\r\n", "X-Pad: " + std::string(1000, 'a') + "\r\n"},
      {"one header line without end", "HTTP/1.1 200 OK\r\nX-Pad: ", std::string(65536, 'a')},
      {"interim answers without end", "", "HTTP/1.1 100 Continue\r\nX-Pad: " + std::string(1000, 'b') + "\r\n\r\n"},
  };
  test::CannedServer normal;
  normal.answer({200, R"({"code":"0","data":[]})", {}, 0});
  HttpSession session;
  session.set_timeouts(15, 2);
  for (const auto& c : cases) {
    test::FloodServer flood(c.start, c.piece);
    const auto started = Clock::now();
    const std::string error =
        transport_error_of([&] { session.send("GET", flood.base_url() + "/api/v5/market/ticker"); });
    EXPECT_EQ(error.rfind("OKX transport error: ", 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find("(GET " + flood.base_url() + "/api/v5/market/ticker)"), std::string::npos) << error;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << c.name;
    // Whatever the socket buffers hold besides, reading stopped after a few MiB.
    EXPECT_LT(flood.bytes_sent(), std::size_t{32} << 20) << c.name;
    const HttpResponse next = session.send("GET", normal.base_url() + "/api/v5/market/candles");
    EXPECT_EQ(next.status, 200) << c.name;
    EXPECT_EQ(next.body, R"({"code":"0","data":[]})") << c.name;
  }
}

}  // namespace
}  // namespace zarner
