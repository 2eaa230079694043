// One live scan on a real store with a scripted client: the pair's pending
// order is settled at the start of its trade step, and the pair sends no new
// order while it is held or right after it was booked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/errors.h"
#include "ledger/inventory.h"
#include "ledger/pending_order.h"
#include "app/scan_cycle.h"
#include "strategy/live_client.h"

namespace zarner {
namespace {

using test::CapturedOutput;

class PendingScan : public test::LiveTradeTest {
 protected:
  PendingScan() : old_cwd_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());  // the heartbeat file lands in the test's folder
    s().ZARN_COINS = {"ETH-USDT"};
    client_.free["USDT"] = 100.0;
    client_.closes = {client_.price};  // one candle: the ticker checks out, nothing else is known
    write_pending_order("ETH-USDT", PendingOrder{"zarnbuy7", "buy", "first_layer_rsi=35.20", ""});
  }
  ~PendingScan() override { std::filesystem::current_path(old_cwd_); }

  std::string scan() {
    CapturedOutput out;
    run_once(client_);
    return out.text();
  }

  std::filesystem::path old_cwd_;
};

TEST_F(PendingScan, HeldOrderKeepsThePairFromDecidingOrOrdering) {
  for (const char* state : {"live", "partially_filled"}) {
    // The lambda refers to the loop variable, so it is valid within this pass only; it is replaced
    // below before the next scan.
    client_.record_for = [&](const std::string&) { return AnswerDocument{{"ordId", "1001"}, {"state", state}}; };
    const std::string out = scan();
    EXPECT_NE(out.find("[PENDING HELD] ETH-USDT order=zarnbuy7 still " + std::string(state) + ";"), std::string::npos)
        << out;
    // SKIP BUY is what the pair's decision prints when it declines, so its absence shows that no
    // decision was made.
    EXPECT_EQ(out.find("SKIP BUY"), std::string::npos) << out;
  }
  // A timeout doesn't tell whether the order exists, so the order must stay held and not be
  // cleared.
  client_.record_for = [](const std::string&) -> AnswerDocument {
    throw TransportError("OKX request failed: timed out");
  };
  const std::string out = scan();
  EXPECT_NE(out.find("[PENDING HELD] ETH-USDT order=zarnbuy7 could not be checked: OKX request failed: timed out;"),
            std::string::npos)
      << out;
  // The first private call asks about the pending order, before anything else private.
  EXPECT_EQ(client_.private_calls.front(), "details ETH-USDT zarnbuy7");
  EXPECT_EQ(client_.orders_placed(), 0);
  EXPECT_TRUE(has_pending_order("ETH-USDT"));
}

TEST_F(PendingScan, BookedOrderIsThePairsOneTradeOfTheScan) {
  const std::string out = scan();
  EXPECT_NE(out.find("[VERIFIED BUY] ETH-USDT order=1001 "), std::string::npos) << out;
  EXPECT_EQ(out.find("SKIP BUY"), std::string::npos) << out;
  EXPECT_EQ(client_.orders_placed(), 0);
  // The layer comes from the pending order, as no order was placed in this scan.
  EXPECT_EQ(open_inventory("ETH-USDT").layers, 1);
  EXPECT_FALSE(has_pending_order("ETH-USDT"));
}

// While the record is young the pair is held (the exchange may still carry a
// stalled placement out); once it is old enough it is cleared and the pair decides.
TEST_F(PendingScan, OrderThatNeverReachedOkxIsClearedOnceOldEnoughAndThePairDecides) {
  client_.record_for = [](const std::string&) -> AnswerDocument {
    throw OkxApiError("OKX private API error: Order does not exist", "51603");
  };
  std::string out = scan();
  EXPECT_NE(out.find("[PENDING HELD] ETH-USDT order=zarnbuy7 unknown to OKX so far: "), std::string::npos) << out;
  EXPECT_EQ(out.find("SKIP BUY"), std::string::npos) << out;
  EXPECT_TRUE(has_pending_order("ETH-USDT"));
  clock_.advance_seconds(60);
  out = scan();
  EXPECT_NE(out.find("[PENDING CLEARED] ETH-USDT order=zarnbuy7 unknown to OKX: it was never placed\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  SKIP BUY ETH-USDT: "), std::string::npos) << out;
  EXPECT_FALSE(has_pending_order("ETH-USDT"));
}

}  // namespace
}  // namespace zarner
