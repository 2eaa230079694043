// Settling a pending order against a real ledger database and a scripted
// client: each answer of the lookup and what it leaves (booked once, cleared
// with one line, or kept with the pair held), the whole life of an order whose
// wait gave up, and the start's settlement of every pair.
#include "strategy/pending_settlement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "ledger/inventory.h"
#include "ledger/pending_order.h"
#include "ledger/store.h"
#include "live_client.h"
#include "strategy/indicators.h"
#include "strategy/trade_execution.h"

namespace zarner {
namespace {

using std::nullopt;
using test::CapturedOutput;
using test::make_fill;

const std::string kReason = "first_layer_rsi=35.20";
// The last field is the exchange's order id, empty because the placement's answer has not been
// noted yet. Lookups then go by zarnbuy7, the id the order was sent with.
const PendingOrder kPending{"zarnbuy7", "buy", kReason, ""};

class PendingSettlement : public test::LiveTradeTest {};

// The record of a filled buy of 0.001 at 64800 with a fee of 0.000001 ETH,
// under the order id `ord_id`.
AnswerDocument filled_record(const AnswerDocument& ord_id = "555") {
  // The fill's own id stays empty because the record's id is passed separately. The negative fee
  // is a charge in the bought coin, so the net quantity is 0.001 - 0.000001 = 0.000999.
  return test::order_record(make_fill("", 0.001, 64800.0, -0.000001, "ETH"), ord_id);
}

// A record is cleared only on proof that nothing is left to book: the code 51603, or a final state
// without a fill. An answer that leaves the order's fate open keeps the record and holds the pair,
// because clearing it could lose a fill or let a second order out.
TEST_F(PendingSettlement, EachAnswerOfTheLookup) {
  struct Case {
    std::string name;
    std::function<AnswerDocument()> record;  // throws for a failed lookup
    PendingOutcome outcome;
    std::string line;
  };
  // Makes a maker of filled records with one field replaced. The key and value are captured by
  // copy because the returned function runs long after this call has ended.
  const auto with = [](const char* key, AnswerDocument value) {
    return [key, value]() {
      AnswerDocument record = filled_record();
      record[key] = value;
      return record;
    };
  };
  const auto state = [&](AnswerDocument value) { return with("state", std::move(value)); };
  // The generic parameter keeps the error's exact type, so the code under test can tell an
  // OkxApiError with its code from other errors. The return type is spelled out because the body
  // never returns a value to deduce it from.
  const auto fails = [](auto error) { return [error]() -> AnswerDocument { throw error; }; };
  // The empty average price is read as 0.0, as the expected line shows, and not as a bad figure;
  // the order therefore counts as ended without a fill.
  const auto unfilled = []() {
    return AnswerDocument{{"ordId", "555"}, {"state", "canceled"}, {"accFillSz", "0"}, {"avgPx", ""}};
  };
  const std::string held = "; no new order for the pair until it is settled\n";
  // Two details of the lines matter: a state holding a line break is shown as unknown, so the
  // report stays on one line, and a figure that is no number holds the pair even though the
  // order's state is final.
  const std::vector<Case> cases = {
      {"unknown to OKX", fails(OkxApiError("OKX private API error: Order does not exist", "51603")),
       PendingOutcome::cleared, "[PENDING CLEARED] ETH-USDT order=zarnbuy7 unknown to OKX: it was never placed\n"},
      {"ended without a fill", unfilled, PendingOutcome::cleared,
       "[PENDING CLEARED] ETH-USDT order=zarnbuy7 booked nothing: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)\n"},
      {"still working", state("live"), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 still live" + held},
      {"partly filled, still working", state("partially_filled"), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 still partially_filled" + held},
      {"no state", state(nullptr), PendingOutcome::held, "[PENDING HELD] ETH-USDT order=zarnbuy7 still unknown" + held},
      {"a state with a line break", state("li\nve"), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 still unknown" + held},
      {"the lookup fails", fails(TransportError("OKX request failed: timed out")), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be checked: OKX request failed: timed out" + held},
      {"another error code", fails(OkxApiError("OKX private API error: busy", "50001")), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be checked: OKX private API error: busy" + held},
      {"no record returned", fails(OrderError("Order zarnbuy7 was not returned by OKX")), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be checked: Order zarnbuy7 was not returned by OKX" + held},
      {"final, with a figure that is no number", with("accFillSz", "lots"), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be checked: OKX order zarnbuy7 has a bad accFillSz: 'lots'" +
           held},
      {"filled", [] { return filled_record(); }, PendingOutcome::booked,
       "[VERIFIED BUY] ETH-USDT order=555 net_qty=0.0009990000 avg=64800.0000000000 net_cost=$64.800000 "
       "fee=-0.0000010000 ETH\n"},
  };
  for (const Case& c : cases) {
    // Each case counts rows from zero, so the trades and executions of the case before must be
    // gone.
    fresh_case();
    test::LiveClient client;
    client.record_for = [&](const std::string&) { return c.record(); };
    write_pending_order("ETH-USDT", kPending);
    // The stored text is taken before settling, so a held record can be compared whole: holding
    // must not rewrite it.
    const std::optional<std::string> stored = pending_text();
    CapturedOutput out;
    EXPECT_EQ(settle_pending_order(client, "ETH-USDT"), c.outcome) << c.name;
    EXPECT_EQ(out.text(), c.line) << c.name;
    // One lookup decides every outcome.
    EXPECT_EQ(client.private_calls, std::vector<std::string>{"details ETH-USDT zarnbuy7"}) << c.name;
    EXPECT_EQ(client.orders_placed(), 0) << c.name;
    const bool kept = c.outcome == PendingOutcome::held;
    EXPECT_EQ(pending_text(), kept ? stored : nullopt) << c.name;
    const bool booked = c.outcome == PendingOutcome::booked;
    // These two checks stop the test on a mismatch, because the rows are indexed below.
    ASSERT_EQ(trades().size(), booked ? 1u : 0u) << c.name;
    ASSERT_EQ(executions().size(), booked ? 1u : 0u) << c.name;
    if (booked) {
      // The trade's reason carries the order id and the verified mark, while the accountant's row
      // keeps the plain reason and has the id in a field of its own.
      EXPECT_EQ(trades()[0].reason, kReason + ":order=555:verified_fill");
      EXPECT_EQ(executions()[0].order_id, "555");
      EXPECT_EQ(executions()[0].reason, kReason);
    }
  }
}

// A filled order is booked from the record that showed it filled, even when
// OKX would find nothing on a second look: the record is never cleared then.
TEST_F(PendingSettlement, FilledRecordIsBookedWhateverALaterLookWouldFind) {
  // The client's own fill wait, which looks the order up again.
  struct Client : test::LiveClient {
    // Goes back to the real client's wait, so that a settlement which waited for the fill again
    // would call record_for a second time and hit the error below.
    Fill wait_for_order_fill(const std::string& inst_id, const std::string& ord_id, double timeout,
                             double poll) override {
      return OKXClient::wait_for_order_fill(inst_id, ord_id, timeout, poll);
    }
  } client;
  int looks = 0;
  client.record_for = [&](const std::string& id) -> AnswerDocument {
    // The first look shows the filled order; a further look would claim that it does not exist.
    if (looks++ > 0) throw OrderError("Order " + id + " was not returned by OKX");
    return filled_record("1001");
  };
  write_pending_order("ETH-USDT", kPending);
  CapturedOutput out;
  EXPECT_EQ(settle_pending_order(client, "ETH-USDT"), PendingOutcome::booked);
  // A count of one proves that the booking used the record already in hand.
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(pending_text(), nullopt);
  ASSERT_EQ(trades().size(), 1u);
  EXPECT_EQ(trades()[0].reason, kReason + ":order=1001:verified_fill");
  EXPECT_EQ(open_inventory("ETH-USDT").layers, 1);
  EXPECT_EQ(out.text().find("[PENDING CLEARED]"), std::string::npos) << out.text();
}

// A record that quotes a credential back (a misdirected OKX_BASE_URL may
// echo the request) never puts it into the held line.
TEST_F(PendingSettlement, RecordThatEchoesACredentialIsShownWithoutIt) {
  const char* keys[] = {"OKX_API_KEY", "OKX_API_SECRET", "OKX_API_PASSPHRASE"};
  const char* values[] = {"sentinel-key-77", "sentinel-secret-88", "sentinel-pass-99"};
  // The client takes its credentials from the environment when it is made.
  for (int k = 0; k < 3; ++k) setenv(keys[k], values[k], 1);
  test::LiveClient client;
  // The client keeps the credentials it read when it was made, so the variables can go at once and
  // do not reach later tests.
  for (const char* key : keys) unsetenv(key);
  client.record_for = [&](const std::string&) {
    AnswerDocument record = filled_record();
    // A figure that is no number is quoted in the error text, which is how the echoed credentials
    // would get into the printed line. Each of the three is masked on its own, leaving the spaces
    // between them.
    record["accFillSz"] = std::string(values[0]) + " " + values[1] + " " + values[2];
    return record;
  };
  write_pending_order("ETH-USDT", kPending);
  CapturedOutput out;
  EXPECT_EQ(settle_pending_order(client, "ETH-USDT"), PendingOutcome::held);
  EXPECT_EQ(out.text(),
            "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be checked: OKX order zarnbuy7 has a bad accFillSz: "
            "'*** *** ***'; no new order for the pair until it is settled\n");
}

// The id noted at placement wins over the record's ordId, and the id the order was sent with is
// the last resort. An ordId with a line break is passed over like a missing one, since the id
// becomes part of the trade's reason; a numeric one is used as text.
TEST_F(PendingSettlement, OrderIdUnderWhichTheFillIsBooked) {
  struct Case {
    std::string name;
    std::string noted;      // the order id kept with the record ("" for none)
    AnswerDocument ord_id;  // the record's ordId
    std::string booked;
  };
  const std::vector<Case> cases = {
      {"the id the placement answered", "2002", "555", "2002"},
      {"the record's id", "", "555", "555"},
      {"a record's id that is no plain word", "", "5\n5", "zarnbuy7"},
      {"a record without an id", "", nullptr, "zarnbuy7"},
      {"a numeric id", "", 777, "777"},
  };
  for (const Case& c : cases) {
    fresh_case();
    test::LiveClient client;
    client.record_for = [&](const std::string&) { return filled_record(c.ord_id); };
    write_pending_order("ETH-USDT", kPending);
    // The note names the id the order was sent with, so it must follow the writing of that pending
    // record.
    if (!c.noted.empty()) note_pending_order_id("ETH-USDT", "zarnbuy7", c.noted);
    CapturedOutput out;
    EXPECT_EQ(settle_pending_order(client, "ETH-USDT"), PendingOutcome::booked) << c.name;
    EXPECT_EQ(trades()[0].reason, kReason + ":order=" + c.booked + ":verified_fill") << c.name;
    EXPECT_EQ(executions()[0].order_id, c.booked) << c.name;
  }
}

// The gate opens when nothing is pending or the order proved never placed. A booking closes it for
// this scan although the record is gone, so that a pair does not trade twice in one scan.
TEST_F(PendingSettlement, TradeGateByOutcome) {
  struct Case {
    std::string name;
    bool with_record;
    std::string state;  // "" : the lookup answers 51603
    bool may_trade;
  };
  const std::vector<Case> cases = {
      {"no pending order", false, "filled", true},
      {"never placed", true, "", true},
      {"still working", true, "live", false},
      {"booked now: the pair has traded in this scan", true, "filled", false},
  };
  for (const Case& c : cases) {
    fresh_case();
    test::LiveClient client;
    client.record_for = [&](const std::string&) -> AnswerDocument {
      if (c.state.empty()) throw OkxApiError("OKX private API error: Order does not exist", "51603");
      AnswerDocument record = filled_record();
      record["state"] = c.state;
      return record;
    };
    if (c.with_record) write_pending_order("ETH-USDT", kPending);
    CapturedOutput out;
    EXPECT_EQ(pending_order_allows_trade(client, "ETH-USDT"), c.may_trade) << c.name;
    // Without a record there is nothing to look up, so the usual scan costs no request.
    if (!c.with_record) {
      EXPECT_TRUE(client.private_calls.empty()) << c.name;
    }
  }
}

// A dry run leaves a live order's record alone in all three entry points: the settlement reports
// none, the gate stays open and the start prints nothing. The record is still there for the next
// live run to settle.
TEST_F(PendingSettlement, DryRunAsksNothingAndKeepsTheRecord) {
  s().ZARN_DRY_RUN = true;
  write_pending_order("ETH-USDT", kPending);
  CapturedOutput out;
  EXPECT_EQ(settle_pending_order(client_, "ETH-USDT"), PendingOutcome::none);
  EXPECT_TRUE(pending_order_allows_trade(client_, "ETH-USDT"));
  settle_pending_orders(client_);
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(client_.private_calls.empty());
  EXPECT_NE(pending_text(), nullopt);
}

// The wait gives up while the order is still working; it fills later. A later
// scan books it exactly once and no second order is ever sent.
TEST_F(PendingSettlement, OrderThatFillsAfterTheWaitGaveUpIsBookedOnceLater) {
  client_.free["USDT"] = 100.0;
  // Both hooks below capture this by reference, so one assignment changes what later lookups
  // report.
  std::string state = "live";
  client_.record_for = [&](const std::string&) {
    AnswerDocument record = filled_record("1001");
    record["state"] = state;
    return record;
  };
  // Makes the wait inside execute_buy give up, as it would on an order that is still live.
  client_.fill_for = [&](const std::string& id) -> Fill {
    throw OrderTimeout("Timed out waiting for order " + id + "; last_state=" + state);
  };
  Indicators ind{64000.0, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt};
  CapturedOutput out;
  // The timeout reaches the caller, but the pending record stays behind; the gate's next answers
  // depend on it. The amount of 64.8 matches the later fill, 0.001 at 64800.
  EXPECT_THROW(execute_buy(client_, "ETH-USDT", ind, kReason, 64.8), OrderTimeout);
  EXPECT_FALSE(pending_order_allows_trade(client_, "ETH-USDT"));  // next scan: still working
  state = "filled";
  EXPECT_FALSE(pending_order_allows_trade(client_, "ETH-USDT"));  // the scan after: booked
  EXPECT_TRUE(pending_order_allows_trade(client_, "ETH-USDT"));   // and then nothing is pending
  // Counted after three gate calls: settling looks orders up and never places one.
  EXPECT_EQ(client_.orders_placed(), 1);
  ASSERT_EQ(trades().size(), 1u);
  EXPECT_EQ(trades()[0].reason, kReason + ":order=1001:verified_fill");
  EXPECT_EQ(executions().size(), 1u);
  EXPECT_EQ(open_inventory("ETH-USDT").layers, 1);
  const std::string text = out.text();
  // This order was placed by execute_buy, so it carries an id generated there and not the one in
  // kPending.
  EXPECT_NE(text.find("[PENDING HELD] ETH-USDT order=zarnbuy1 still live;"), std::string::npos) << text;
  EXPECT_NE(text.find("[VERIFIED BUY] ETH-USDT order=1001 "), std::string::npos) << text;
}

// A crash or a store failure between the accountant's row and the booking:
// the next settlement books once and replaces the row instead of adding one.
TEST_F(PendingSettlement, BookingThatFailedIsMadeOnceByTheNextSettlement) {
  write_pending_order("ETH-USDT", kPending);
  {
    // The trigger makes each insert into the trades table fail while the accountant's table still
    // works. The inner block closes this connection before the settlement opens the store.
    SqliteDb db = open_store();
    db.exec("CREATE TRIGGER no_trades BEFORE INSERT ON zarn_trades BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  }
  CapturedOutput out;
  EXPECT_THROW(settle_pending_order(client_, "ETH-USDT"), StoreError);
  // The record must outlive the failed booking, since it is what lets the next settlement find the
  // fill again.
  EXPECT_NE(pending_text(), nullopt);
  // The accountant's row is written before the trade, so it is already there when the booking
  // fails.
  EXPECT_EQ(executions().size(), 1u);
  EXPECT_TRUE(trades().empty());
  open_store().exec("DROP TRIGGER no_trades");
  EXPECT_EQ(settle_pending_order(client_, "ETH-USDT"), PendingOutcome::booked);
  EXPECT_EQ(trades().size(), 1u);
  // Still one row after two settlements: the second pass replaced the first one's row for the same
  // order.
  EXPECT_EQ(executions().size(), 1u);
  EXPECT_EQ(pending_text(), nullopt);
  const std::string text = out.text();
  // The first and last positions agree, so the line is not printed twice.
  EXPECT_EQ(text.find("[VERIFIED BUY]"), text.rfind("[VERIFIED BUY]")) << text;
}

TEST_F(PendingSettlement, FillThatCanNeverBeBookedIsClearedWithItsError) {
  write_pending_order("ETH-USDT", kPending);
  // The fee equals the whole quantity, so the net quantity is 0.001 - 0.001 = 0 while the cost
  // stays 64.8. No retry could change that, so the record is cleared; keeping it would block the
  // pair for good.
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.001, 64800.0, -0.001, "ETH"); };
  CapturedOutput out;
  // Caught by hand instead of with EXPECT_THROW because the message is checked as well.
  try {
    settle_pending_order(client_, "ETH-USDT");
    FAIL() << "an unbookable fill was taken as settled";
  } catch (const ExchangeError& e) {
    EXPECT_STREQ(e.what(), "Verified buy 1001 produced invalid net values: qty=0.0, cost=64.8");
  }
  EXPECT_EQ(pending_text(), nullopt);
  EXPECT_TRUE(trades().empty());
  EXPECT_TRUE(pending_order_allows_trade(client_, "ETH-USDT"));
}

// The accountant's failure does not stop the booking: the sell is written, the record cleared, and
// the error passed on afterwards. A failed booking is the opposite case, where the record has to
// stay.
TEST_F(PendingSettlement, AccountantFailureStillBooksTheSettledFill) {
  write_pending_order("ETH-USDT", PendingOrder{"zarnsell3", "sell", "sell_exact_layer:id=1", ""});
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.05, 1000.0, -0.05, "USDT"); };
  break_accountant_table();
  CapturedOutput out;
  EXPECT_THROW(settle_pending_order(client_, "ETH-USDT"), StoreError);
  ASSERT_EQ(trades().size(), 1u);
  EXPECT_EQ(trades()[0].side, "SELL");
  EXPECT_EQ(pending_text(), nullopt);
  // The fee is in USDT, so the quantity taken from the inventory stays the full 0.05.
  EXPECT_NE(out.text().find("[VERIFIED SELL] ETH-USDT order=1001 inventory_qty=0.0500000000 "), std::string::npos);
}

TEST_F(PendingSettlement, UnreadableRecordHoldsThePairLoudly) {
  // Valid JSON, but without the order's id there is nothing to look up. It must not pass for
  // "nothing pending", so the gate throws instead of answering and leaves the text as it was.
  set_state(pending_order_key("ETH-USDT"), "{\"side\":\"buy\"}");
  CapturedOutput out;
  EXPECT_THROW(pending_order_allows_trade(client_, "ETH-USDT"), StoreError);
  EXPECT_TRUE(client_.private_calls.empty());
  EXPECT_EQ(pending_text(), "{\"side\":\"buy\"}");
}

TEST_F(PendingSettlement, StartSettlesEveryPairAndReportsAPairsError) {
  s().ZARN_COINS = {"ETH-USDT", "SOL-USDT", "XRP-USDT"};
  set_state(pending_order_key("ETH-USDT"), "not json");
  write_pending_order("SOL-USDT", PendingOrder{"zarnbuy9", "buy", kReason, ""});
  CapturedOutput out;
  // The unreadable first record is reported and the loop goes on to the next pair. The third pair
  // has no record, so it adds neither a line nor a request. In the second pair's line the fee coin
  // is ETH, not SOL, which is why its net quantity is the full 0.001.
  settle_pending_orders(client_);
  EXPECT_EQ(out.text(),
            "[PENDING ERROR] ETH-USDT: unreadable pending order in ETH-USDT:pending_order: not a JSON object\n"
            "[VERIFIED BUY] SOL-USDT order=1001 net_qty=0.0010000000 avg=64800.0000000000 net_cost=$64.800000 "
            "fee=-0.0000010000 ETH\n");
  EXPECT_EQ(client_.private_calls, std::vector<std::string>{"details SOL-USDT zarnbuy9"});
  // Read by key, since this is the record of the second pair.
  EXPECT_EQ(get_state(pending_order_key("SOL-USDT")), nullopt);
}

}  // namespace
}  // namespace zarner
