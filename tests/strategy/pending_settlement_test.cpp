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
#include "ledger/record_buy.h"
#include "ledger/store.h"
#include "live_client.h"
#include "strategy/indicators.h"
#include "strategy/trade_execution.h"

namespace zarner {
namespace {

using std::nullopt;
using test::CapturedOutput;
using test::make_fill;

// The reason travels through the pending record into the ledger. The accountant's row keeps it
// bare, while the trade row gets ":order=<id>:verified_fill" appended, so the tests below build
// both expectations from this one string.
const std::string kReason = "first_layer_rsi=35.20";
// A buy of 64.80 USDT whose record is written when the test writes it.
const PendingOrder kPending{"zarnbuy7", "buy", kReason, "", "64.80"};

// The tests lean on the fixture for a ledger they can read back (trades, executions,
// pending_text), for a clock they move by hand, and for the scripted client_. Table tests call
// fresh_case for each row and make their own client, so no booking or recorded call leaks from one
// row into the next.
class PendingSettlement : public test::LiveTradeTest {};

// The record of a filled buy of 0.001 at 64800 with a fee of 0.000001 ETH,
// under the order id `ord_id`.
AnswerDocument filled_record(const AnswerDocument& ord_id = "555") {
  // The fill itself is made with an empty id because the id that matters here is the record's
  // ordId. That id is an AnswerDocument rather than a string so that a test can also pass null or
  // a bare number.
  return test::order_record(make_fill("", 0.001, 64800.0, -0.000001, "ETH"), ord_id);
}

// Each row scripts one lookup answer, settles once and compares the outcome, the exact printed
// text, the calls made, the stored record and both ledger tables. The texts are compared whole, so
// a change of wording in the settlement has to be made here as well.
TEST_F(PendingSettlement, EachAnswerOfTheLookup) {
  struct Case {
    std::string name;
    std::function<AnswerDocument()> record;  // throws for a failed lookup
    PendingOutcome outcome;
    std::string line;
    // Three values with three meanings: nullopt leaves kPending's own time, so the record counts
    // as written now; a timestamp sets the age; an empty string asks for a stored record without
    // any time, which the loop below writes by hand.
    std::optional<std::string> written_at = std::nullopt;  // the record's time; "now" when not given
    std::string decision_price = "";                        // the record's; "" as in an earlier version
    std::string booked_id = "555";                          // the id a booked fill goes under
    std::string noted = "";                                 // the id the placement answered, if any
  };
  // Starts from a good filled record and replaces one field, so a row differs from the booked case
  // in that field alone. Key and value are captured by value because the closure outlives this
  // call and runs later, inside the client's lookup.
  const auto with = [](const char* key, AnswerDocument value) {
    return [key, value]() {
      AnswerDocument record = filled_record();
      record[key] = value;
      return record;
    };
  };
  // Needed where one changed field would not reach the intended check. A fee of -65, for instance,
  // is compared with the USDT value of the fill only when feeCcy says USDT too.
  const auto with_two = [](const char* key1, AnswerDocument value1, const char* key2, AnswerDocument value2) {
    return [=]() {
      AnswerDocument record = filled_record();
      record[key1] = value1;
      record[key2] = value2;
      return record;
    };
  };
  // Takes a document instead of a string so that a row can give null, which is expected to read as
  // "unknown".
  const auto state = [&](AnswerDocument value) { return with("state", std::move(value)); };
  // The parameter is auto so that the error is copied and thrown as its own type: an OkxApiError
  // keeps its code, which decides between cleared and held. The return type has to be spelled out,
  // because a body that only throws would deduce void and not fit the std::function in Case.
  const auto fails = [](auto error) { return [error]() -> AnswerDocument { throw error; }; };
  // The plain form of a clean cancellation: accFillSz is an explicit zero and avgPx is empty. It
  // gives no instId, side or clOrdId; the rows about a foreign or unnamed order set those fields
  // explicitly to a wrong, null or empty value.
  const auto unfilled = []() {
    return AnswerDocument{{"ordId", "555"}, {"state", "canceled"}, {"accFillSz", "0"}, {"avgPx", ""}};
  };
  // A cancellation as the record shows it: `fields` over an empty record.
  const auto canceled = [](AnswerDocument fields) {
    // Since update overwrites, a row can replace the state as well as add figures, as the
    // mmp_canceled row does.
    return [fields]() {
      AnswerDocument record = {{"ordId", "555"}, {"state", "canceled"}};
      record.update(fields);
      return record;
    };
  };
  // Code 51603 is the one lookup failure that can clear a record, and then only if the record is
  // not young. The row with code 50001 shows that another API error leaves the pair held.
  const auto does_not_exist = fails(OkxApiError("OKX private API error: Order does not exist", "51603"));
  // Ends in the line break, so it has to be the last piece of each expected line.
  const std::string held = "; no new order for the pair until it is settled\n";
  // Worked out from filled_record: 0.001 - 0.000001 = 0.000999 ETH net, and 0.001 * 64800 = 64.80
  // USDT. A fee in the coin lowers the quantity and leaves the cost alone.
  const std::string booked_line =
      "[VERIFIED BUY] ETH-USDT order=555 net_qty=0.0009990000 avg=64800.0000000000 net_cost=$64.800000 "
      "fee=-0.0000010000 ETH\n";
  // Starts the line for a record that was read but contradicts the order sent. "could not be
  // checked" stands for a failed lookup or an unreadable figure, and "could not be booked" for an
  // ended order whose figures give no usable booking.
  const std::string disagrees = "[PENDING HELD] ETH-USDT order=zarnbuy7 disagrees with the order sent: ";
  // Limits are tested from both sides. Ages 59 and 61 seconds lie around the 60 second limit. A
  // cost of 64.86479 against 64.80 sent is under 0.1% more and is booked, while 1000 * 64800 =
  // 64800000 is held. A fill of 100000 at 0.000648 also costs 64.80, so the amount alone would not
  // expose it; the decision price of 64800 does. With an empty decision price no such comparison
  // holds the order back.
  const std::vector<Case> cases = {
      {"unknown to OKX, an old record", does_not_exist, PendingOutcome::cleared,
       "[PENDING CLEARED] ETH-USDT order=zarnbuy7 unknown to OKX: it was never placed\n", clock_.iso_ago(61)},
      {"unknown to OKX, a record without its time", does_not_exist, PendingOutcome::cleared,
       "[PENDING CLEARED] ETH-USDT order=zarnbuy7 unknown to OKX: it was never placed\n", ""},
      {"unknown to OKX, a young record", does_not_exist, PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 unknown to OKX so far: an order sent 59 seconds ago may still be "
       "placed; looked up again until it is 60 seconds old" + held,
       clock_.iso_ago(59)},
      {"canceled with nothing filled", unfilled, PendingOutcome::cleared,
       "[PENDING CLEARED] ETH-USDT order=zarnbuy7 booked nothing: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)\n"},
      {"canceled, nothing filled in every figure", canceled({{"accFillSz", "0"}, {"fillSz", "0"}, {"fillPx", ""}}),
       PendingOutcome::cleared,
       "[PENDING CLEARED] ETH-USDT order=zarnbuy7 booked nothing: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)\n"},
      {"canceled, nothing filled, as OKX writes it",
       canceled({{"accFillSz", "0"}, {"avgPx", ""}, {"fee", "0"}, {"fillPx", ""}, {"fillSz", "0"}, {"fillTime", ""},
                 {"pnl", "0"}, {"rebate", "0"}, {"tradeId", ""}, {"fillNotionalUsd", ""}}),
       PendingOutcome::cleared,
       "[PENDING CLEARED] ETH-USDT order=zarnbuy7 booked nothing: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)\n"},
      // A cancellation clears only our own order: one of another order, or
      // one that does not name ours, says nothing of it.
      {"canceled, nothing filled, of another order",
       [] {
         // Pair, client order id and side are all wrong here, and the expected line names the
         // pair, so the pair is the first disagreement reported.
         return AnswerDocument{{"instId", "BTC-USDT"}, {"ordId", "99999"},      {"clOrdId", "zarnsellOTHER"},
                               {"side", "sell"},       {"state", "canceled"}, {"accFillSz", "0"}};
       },
       PendingOutcome::held, disagrees + "the record is of another pair than ETH-USDT" + held},
      {"canceled, nothing filled, of another client order id",
       canceled({{"accFillSz", "0"}, {"clOrdId", "zarnbuy8"}}), PendingOutcome::held,
       disagrees + "the record's clOrdId is not zarnbuy7" + held},
      {"canceled, nothing filled, of the other side", canceled({{"accFillSz", "0"}, {"side", "sell"}}),
       PendingOutcome::held, disagrees + "the record's side is not buy" + held},
      {"canceled, nothing filled, naming no pair", canceled({{"accFillSz", "0"}, {"instId", nullptr}}),
       PendingOutcome::held, disagrees + "the record names no pair" + held},
      {"canceled, nothing filled, naming no client order id", canceled({{"accFillSz", "0"}, {"clOrdId", ""}}),
       PendingOutcome::held, disagrees + "the record's clOrdId is not zarnbuy7" + held},
      {"canceled, nothing filled, a client order id that is no text", canceled({{"accFillSz", "0"}, {"clOrdId", 7}}),
       PendingOutcome::held, disagrees + "the record names no clOrdId" + held},
      {"canceled, nothing filled, of another exchange order id", canceled({{"accFillSz", "0"}}), PendingOutcome::held,
       disagrees + "the record's ordId is not 2002, the id the placement answered" + held, nullopt, "", "555", "2002"},
      // Nothing filled needs nothing else of a fill in the record either.
      {"canceled, accFillSz 0 but a fee", canceled({{"accFillSz", "0"}, {"fee", "-0.000001"}}), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)" + held},
      {"canceled, accFillSz 0 but a fill time", canceled({{"accFillSz", "0"}, {"fillTime", "1708587373361"}}),
       PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)" + held},
      {"canceled, accFillSz 0 but a notional", canceled({{"accFillSz", "0"}, {"fillNotionalUsd", "4.99"}}),
       PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)" + held},
      {"canceled, accFillSz 0 but a trade", canceled({{"accFillSz", "0"}, {"tradeId", "744876980"}}),
       PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)" + held},
      // Digits that are not all zero never read as nothing filled.
      {"canceled, an accFillSz that vanishes", canceled({{"accFillSz", "1e-400"}}), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be checked: OKX order zarnbuy7 has a bad accFillSz: "
       "'1e-400'" + held},
      // Only a record that says nothing was filled clears: a missing figure is
      // a doubt, and any other figure of a fill may be a real one.
      {"canceled without accFillSz but with a fill", canceled({{"avgPx", "97.8"}, {"fillSz", "0.0511"}}),
       PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=97.8)" + held},
      {"canceled with an empty accFillSz", canceled({{"accFillSz", ""}, {"fillSz", "0.0511"}}), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)" + held},
      {"canceled with a null accFillSz", canceled({{"accFillSz", nullptr}}), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)" + held},
      {"canceled with accFillSz 0 and a price", canceled({{"accFillSz", "0"}, {"avgPx", "97.8"}}),
       PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=97.8)" + held},
      {"canceled with accFillSz 0 and a fill price", canceled({{"accFillSz", "0"}, {"fillPx", "97.8"}}),
       PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.0, avg=0.0)" + held},
      {"mmp_canceled with an unreadable fill size", canceled({{"state", "mmp_canceled"}, {"accFillSz", "0"},
                                                              {"fillSz", "n/a"}}),
       PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as mmp_canceled without a "
       "usable fill (qty=0.0, avg=0.0)" + held},
      {"filled without a price", with("avgPx", ""), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as filled without a "
       "usable fill (qty=0.001, avg=0.0)" + held},
      {"filled with quantity 0", with_two("accFillSz", "0", "avgPx", ""), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as filled without a "
       "usable fill (qty=0.0, avg=0.0)" + held},
      {"canceled after a part fill without a price", with_two("state", "canceled", "avgPx", ""),
       PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Order zarnbuy7 ended as canceled without a "
       "usable fill (qty=0.001, avg=0.0)" + held},
      {"still working", state("live"), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 still live" + held},
      {"partly filled, still working", state("partially_filled"), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 still partially_filled" + held},
      {"no state", state(nullptr), PendingOutcome::held, "[PENDING HELD] ETH-USDT order=zarnbuy7 still unknown" + held},
      {"a state with a line break", state("li\nve"), PendingOutcome::held,
       "[PENDING HELD] ETH-USDT order=zarnbuy7 still unknown" + held},
      // Only OKX's own states are shown: any other text (an echoed passphrase
      // among them) is unknown.
      {"a state that is no state of OKX's", state("Passw0rd9"), PendingOutcome::held,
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
      {"of another pair", with("instId", "BTC-USDT"), PendingOutcome::held,
       disagrees + "the record is of another pair than ETH-USDT" + held},
      {"of the other side", with("side", "sell"), PendingOutcome::held,
       disagrees + "the record's side is not buy" + held},
      {"of another client order id", with("clOrdId", "zarnbuy8"), PendingOutcome::held,
       disagrees + "the record's clOrdId is not zarnbuy7" + held},
      {"filled for more than the USDT sent", with("accFillSz", "1000"), PendingOutcome::held,
       disagrees + "its fill of 1000.0 at 64800.0 (64800000.0 USDT) is above the 64.80 USDT sent" + held},
      {"a fee in the coin above the fill", with_two("fee", "5", "feeCcy", "ETH"), PendingOutcome::held,
       disagrees + "its fee of 5.0 ETH is above the 0.001 ETH of the fill" + held},
      {"a fee in USDT above the fill", with_two("fee", "-65", "feeCcy", "USDT"), PendingOutcome::held,
       disagrees + "its fee of -65.0 USDT is above the 64.8 USDT of the fill" + held},
      // The record keeps the price the order was decided at: the 64.80 USDT
      // sent, filled at a 1e-8 of it, would be a lot of 100000 coins.
      {"filled at 1e-8 of the decision's price", with_two("accFillSz", "100000", "avgPx", "0.000648"),
       PendingOutcome::held,
       disagrees + "its average price of 0.000648 is far from the 64800.0 the order was decided at" + held,
       nullopt, "64800.0"},
      {"filled near the decision's price", [] { return filled_record(); }, PendingOutcome::booked, booked_line,
       nullopt, "64000.0"},
      {"an ordId that is not OKX's form", with("ordId", "Passw0rd9"), PendingOutcome::booked,
       "[VERIFIED BUY] ETH-USDT order=zarnbuy7 net_qty=0.0009990000 avg=64800.0000000000 net_cost=$64.800000 "
       "fee=-0.0000010000 ETH\n",
       nullopt, "", "zarnbuy7"},
      {"filled", [] { return filled_record(); }, PendingOutcome::booked, booked_line},
      {"filled for the amount sent and a little rounding", with("avgPx", "64864.79"), PendingOutcome::booked,
       "[VERIFIED BUY] ETH-USDT order=555 net_qty=0.0009990000 avg=64864.7900000000 net_cost=$64.864790 "
       "fee=-0.0000010000 ETH\n"},
      {"its own client order id", with("clOrdId", "zarnbuy7"), PendingOutcome::booked, booked_line},
      {"an odd fee currency", with("feeCcy", "ET H"), PendingOutcome::booked,
       "[VERIFIED BUY] ETH-USDT order=555 net_qty=0.0010000000 avg=64800.0000000000 net_cost=$64.800000 "
       "fee=-0.0000010000 unknown\n"},
      {"an unreadable fee", with("fee", "nan"), PendingOutcome::booked,
       "[WARN] ETH-USDT order=555 has an unreadable fee 'nan'; booked with the fee taken as 0\n"
       "[VERIFIED BUY] ETH-USDT order=555 net_qty=0.0010000000 avg=64800.0000000000 net_cost=$64.800000 "
       "fee=0.0000000000 ETH\n"},
  };
  for (const Case& c : cases) {
    // Comes before anything is written: the row counts below expect at most one trade and one
    // execution, which would fail if an earlier booking were still in the ledger.
    fresh_case();
    test::LiveClient client;
    // Capturing c by reference is fine because the client dies at the end of the same pass. The
    // answer is built on each call, and a failing row throws from here as the real lookup would.
    client.record_for = [&](const std::string&) { return c.record(); };
    PendingOrder pending = kPending;
    if (c.written_at) pending.written_at = *c.written_at;
    pending.decision_price = c.decision_price;
    pending.ord_id = c.noted;
    write_pending_order("ETH-USDT", pending);
    // Writing through write_pending_order cannot give this state, as a record without a time
    // counts as written now. The stored text is therefore replaced by raw JSON that has only the
    // id, the side and the reason, and it must still be readable and count as old enough to clear.
    if (c.written_at && c.written_at->empty()) {
      // A record of an earlier version carries no time at all.
      set_state(pending_order_key("ETH-USDT"),
                "{\"cl_ord_id\":\"zarnbuy7\",\"side\":\"buy\",\"reason\":\"" + kReason + "\"}");
    }
    // Taken after the record has its final form and before settling, so that a held order can be
    // shown to keep its record unchanged, character for character.
    const std::optional<std::string> stored = pending_text();
    CapturedOutput out;
    EXPECT_EQ(settle_pending_order(client, "ETH-USDT"), c.outcome) << c.name;
    EXPECT_EQ(out.text(), c.line) << c.name;
    // One lookup decides every outcome.
    EXPECT_EQ(client.private_calls, std::vector<std::string>{"details ETH-USDT zarnbuy7"}) << c.name;
    EXPECT_EQ(client.orders_placed(), 0) << c.name;
    // Held is the one outcome in this table that keeps the record. Booked and cleared both remove
    // it, which frees the pair for later scans.
    const bool kept = c.outcome == PendingOutcome::held;
    EXPECT_EQ(pending_text(), kept ? stored : nullopt) << c.name;
    const bool booked = c.outcome == PendingOutcome::booked;
    // ASSERT rather than EXPECT because the rows are indexed below, and reading element 0 of an
    // empty vector is undefined. A failure here ends the whole test, so later cases do not run.
    ASSERT_EQ(trades().size(), booked ? 1u : 0u) << c.name;
    ASSERT_EQ(executions().size(), booked ? 1u : 0u) << c.name;
    if (booked) {
      EXPECT_EQ(trades()[0].reason, kReason + ":order=" + c.booked_id + ":verified_fill") << c.name;
      EXPECT_EQ(executions()[0].order_id, c.booked_id) << c.name;
      EXPECT_EQ(executions()[0].reason, kReason);
      // A currency that is no plain word is stored as empty although the printed line says
      // "unknown". Since it does not match the coin either, that fee is not taken off the
      // quantity: 0.001 stays 0.001.
      EXPECT_EQ(executions()[0].fee_ccy, c.name == "an odd fee currency" ? "" : "ETH") << c.name;
    }
  }
}

// A record too young to believe "does not exist" is held while it is young and
// cleared once it is old enough and OKX still does not know it.
TEST_F(PendingSettlement, UnknownOrderIsClearedOnlyOnceItsRecordIsOldEnough) {
  // The answer never changes, so the passing of time alone turns held into cleared.
  client_.record_for = [](const std::string&) -> AnswerDocument {
    throw OkxApiError("OKX private API error: Order does not exist", "51603");
  };
  write_pending_order("ETH-USDT", kPending);
  CapturedOutput out;
  EXPECT_EQ(settle_pending_order(client_, "ETH-USDT"), PendingOutcome::held);
  // The steps add up: 59.9 seconds is still held, and 59.9 + 0.1 = 60.0 clears. The limit itself
  // therefore counts as old enough, and the failed attempts in between do not restart the age.
  clock_.advance_seconds(59.9);
  EXPECT_EQ(settle_pending_order(client_, "ETH-USDT"), PendingOutcome::held);
  clock_.advance_seconds(0.1);
  EXPECT_EQ(settle_pending_order(client_, "ETH-USDT"), PendingOutcome::cleared);
  EXPECT_EQ(pending_text(), nullopt);
  EXPECT_EQ(client_.orders_placed(), 0);
}

// An order id that the ledger has booked already is never booked again, even
// when a record of a new order names it: the pending order stays.
TEST_F(PendingSettlement, AnOrderIdAlreadyBookedIsRefusedAndTheRecordStays) {
  // The id 555 is in the ledger only inside this trade's reason, with no accountant row beside it.
  // The refusal must therefore come from reading the trades, and a changed reason format would
  // break the duplicate check.
  record_buy("ETH-USDT", 64800.0, 0.001, 64.8, kReason + ":order=555:verified_fill");
  write_pending_order("ETH-USDT", kPending);
  const std::optional<std::string> stored = pending_text();
  client_.record_for = [](const std::string&) { return filled_record("555"); };
  CapturedOutput out;
  try {
    // A duplicate id surfaces as an exception instead of a held outcome, and nothing is printed,
    // so the caller has to report it.
    settle_pending_order(client_, "ETH-USDT");
    FAIL() << "an order booked already was booked again";
  } catch (const BookingError& e) {
    EXPECT_STREQ(e.what(), "order 555 of ETH-USDT is already booked; its fill is not booked again");
  }
  EXPECT_EQ(trades().size(), 1u);
  // An empty table shows that the refusal comes before the accountant's row is written; otherwise
  // a fill that was never booked would leave an execution behind.
  EXPECT_TRUE(executions().empty());
  EXPECT_EQ(pending_text(), stored);
  EXPECT_EQ(out.text(), "");
}

// A filled order is booked from the record that showed it filled, even when
// OKX would find nothing on a second look: the record is never cleared then.
TEST_F(PendingSettlement, FilledRecordIsBookedWhateverALaterLookWouldFind) {
  // The client's own fill wait, which looks the order up again.
  struct Client : test::LiveClient {
    Fill wait_for_order_fill(const std::string& inst_id, const std::string& ord_id, double timeout, double poll,
                             const SentOrder* ours) override {
      // The qualified call skips the scripted wait of LiveClient. A wait would then go through
      // record_for again and show up in the looks counter.
      return OKXClient::wait_for_order_fill(inst_id, ord_id, timeout, poll, ours);
    }
  } client;
  int looks = 0;
  client.record_for = [&](const std::string& id) -> AnswerDocument {
    // The post-increment lets the first look see 0 and get the filled record; a second look would
    // see 1 and fail as if the order had vanished.
    if (looks++ > 0) throw OrderError("Order " + id + " was not returned by OKX");
    return filled_record("1001");
  };
  write_pending_order("ETH-USDT", kPending);
  CapturedOutput out;
  EXPECT_EQ(settle_pending_order(client, "ETH-USDT"), PendingOutcome::booked);
  // The settlement has to book from the record in hand. Two looks would mean it had gone through
  // the fill wait, whose answer could contradict the first.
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
  // Removed as soon as the client exists, so that clients made later in this process do not pick
  // up the sentinels.
  for (const char* key : keys) unsetenv(key);
  client.record_for = [&](const std::string&) {
    AnswerDocument record = filled_record();
    // A bad accFillSz is quoted in the held line, which makes it a direct way for a secret to
    // reach the output. Each value must be masked separately with the spaces kept, giving '*** ***
    // ***'.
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

// An exchange id from the placement binds the record: the two must match or the order is held.
// Without one the record's ordId is used if it is a plain word or a number, and failing that our
// own client order id.
TEST_F(PendingSettlement, OrderIdUnderWhichTheFillIsBooked) {
  struct Case {
    std::string name;
    std::string noted;      // the order id kept with the record ("" for none)
    AnswerDocument ord_id;  // the record's ordId
    std::string booked;     // "" : held, the ids disagree
  };
  // A noted "zarnbuy7" is the client order id itself, so it counts as no exchange id and the
  // record's 555 is used. "5\n5" would break the reason and the printed line, so that fill goes
  // under zarnbuy7, and the number 777 becomes the text "777".
  const std::vector<Case> cases = {
      {"the id the placement answered, which the record names too", "2002", "2002", "2002"},
      {"an id the placement answered that the record contradicts", "2002", "555", ""},
      {"the record's id", "", "555", "555"},
      {"the record's id where the placement answered none", "zarnbuy7", "555", "555"},
      // A record that does not name the id the placement answered does not
      // say it is of that order.
      {"the placement's id where the record has none", "2002", nullptr, ""},
      {"a record's id that is no plain word", "", "5\n5", "zarnbuy7"},
      {"a record without an id", "", nullptr, "zarnbuy7"},
      {"a numeric id", "", 777, "777"},
  };
  for (const Case& c : cases) {
    fresh_case();
    test::LiveClient client;
    client.record_for = [&](const std::string&) { return filled_record(c.ord_id); };
    write_pending_order("ETH-USDT", kPending);
    // Has to follow the write, since the id is added to the stored record of the order named by
    // its client id.
    if (!c.noted.empty()) note_pending_order_id("ETH-USDT", "zarnbuy7", c.noted);
    CapturedOutput out;
    const PendingOutcome outcome = settle_pending_order(client, "ETH-USDT");
    if (c.booked.empty()) {
      EXPECT_EQ(outcome, PendingOutcome::held) << c.name;
      EXPECT_EQ(out.text(),
                "[PENDING HELD] ETH-USDT order=zarnbuy7 disagrees with the order sent: the record's ordId is not " +
                    c.noted + ", the id the placement answered; no new order for the pair until it is settled\n")
          << c.name;
      EXPECT_TRUE(trades().empty()) << c.name;
      // A held order leaves no trade row, so the indexed checks below must be skipped for it.
      continue;
    }
    EXPECT_EQ(outcome, PendingOutcome::booked) << c.name;
    ASSERT_EQ(trades().size(), 1u) << c.name;
    EXPECT_EQ(trades()[0].reason, kReason + ":order=" + c.booked + ":verified_fill") << c.name;
    EXPECT_EQ(executions()[0].order_id, c.booked) << c.name;
  }
}

// The gate settles the pending order itself before it answers. It opens when nothing was pending
// or the order was cleared, and stays shut when the order is held or has just been booked, so one
// scan does not trade a pair twice.
TEST_F(PendingSettlement, TradeGateByOutcome) {
  struct Case {
    std::string name;
    bool with_record;
    std::string state;  // "" : the lookup answers 51603
    bool may_trade;
    double age = 0.0;  // seconds since the record was written
  };
  // With the lookup answering 51603 the age decides: 60 seconds clears the record and opens the
  // gate, 30 seconds keeps it shut.
  const std::vector<Case> cases = {
      {"no pending order", false, "filled", true},
      {"never placed", true, "", true, 60.0},
      {"not known yet: the placement may still be carried out", true, "", false, 30.0},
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
    PendingOrder pending = kPending;
    pending.written_at = clock_.iso_ago(c.age);
    if (c.with_record) write_pending_order("ETH-USDT", pending);
    CapturedOutput out;
    EXPECT_EQ(pending_order_allows_trade(client, "ETH-USDT"), c.may_trade) << c.name;
    if (!c.with_record) {
      // A pair without a pending record must cost no request, as the gate is asked for pairs with
      // nothing to settle too.
      EXPECT_TRUE(client.private_calls.empty()) << c.name;
    }
  }
}

// The record is left for a later live run: settling reports none, as if nothing were pending, and
// the gate stays open although a record exists.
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
  // Captured by reference in both lambdas below, so assigning "filled" later changes what the next
  // lookup answers without scripting the client again.
  std::string state = "live";
  client_.record_for = [&](const std::string&) {
    AnswerDocument record = filled_record("1001");
    record["state"] = state;
    return record;
  };
  // The wait gives up after the order was placed, so the pending record is all that ties order
  // 1001 to this pair.
  client_.fill_for = [&](const std::string& id) -> Fill {
    throw OrderTimeout("Timed out waiting for order " + id + "; last_state=" + state);
  };
  Indicators ind{64000.0, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt};
  CapturedOutput out;
  // The timeout reaches the caller and the record stays behind. Removing it on this path would let
  // the next scan send a second buy while the first may still fill.
  EXPECT_THROW(execute_buy(client_, "ETH-USDT", ind, kReason, 64.8), OrderTimeout);
  EXPECT_FALSE(pending_order_allows_trade(client_, "ETH-USDT"));  // next scan: still working
  state = "filled";
  EXPECT_FALSE(pending_order_allows_trade(client_, "ETH-USDT"));  // the scan after: booked
  // The booking removed the record in the call before, so this call has nothing to settle and
  // opens the gate.
  EXPECT_TRUE(pending_order_allows_trade(client_, "ETH-USDT"));   // and then nothing is pending
  // The one placement is that of execute_buy; the three gate calls only look up and book.
  EXPECT_EQ(client_.orders_placed(), 1);
  ASSERT_EQ(trades().size(), 1u);
  EXPECT_EQ(trades()[0].reason, kReason + ":order=1001:verified_fill");
  EXPECT_EQ(executions().size(), 1u);
  EXPECT_EQ(open_inventory("ETH-USDT").layers, 1);
  const std::string text = out.text();
  EXPECT_NE(text.find("[PENDING HELD] ETH-USDT order=zarnbuy1 still live;"), std::string::npos) << text;
  EXPECT_NE(text.find("[VERIFIED BUY] ETH-USDT order=1001 "), std::string::npos) << text;
}

// A crash or a store failure between the accountant's row and the booking:
// the next settlement books once and replaces the row instead of adding one.
TEST_F(PendingSettlement, BookingThatFailedIsMadeOnceByTheNextSettlement) {
  write_pending_order("ETH-USDT", kPending);
  {
    // The inner scope closes this connection before the settlement opens the store. The trigger
    // makes inserts into zarn_trades fail while the accountant's table still works, which stops
    // the booking exactly between the two writes.
    SqliteDb db = open_store();
    db.exec("CREATE TRIGGER no_trades BEFORE INSERT ON zarn_trades BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  }
  CapturedOutput out;
  EXPECT_THROW(settle_pending_order(client_, "ETH-USDT"), StoreError);
  EXPECT_NE(pending_text(), nullopt);
  // The accountant's row is written first, so it exists although the trade does not. Such a row
  // alone must not count as booked, or the retry would be refused and the fill lost from the
  // trades.
  EXPECT_EQ(executions().size(), 1u);
  EXPECT_TRUE(trades().empty());
  open_store().exec("DROP TRIGGER no_trades");
  EXPECT_EQ(settle_pending_order(client_, "ETH-USDT"), PendingOutcome::booked);
  EXPECT_EQ(trades().size(), 1u);
  // Still one row after two attempts: the second settlement replaces the row of the same order, so
  // the retry does not count the execution twice.
  EXPECT_EQ(executions().size(), 1u);
  EXPECT_EQ(pending_text(), nullopt);
  const std::string text = out.text();
  // Equal first and last positions mean the line does not appear twice, though the settlement ran
  // twice.
  EXPECT_EQ(text.find("[VERIFIED BUY]"), text.rfind("[VERIFIED BUY]")) << text;
}

TEST_F(PendingSettlement, FillThatCannotBeBookedIsHeld) {
  write_pending_order("ETH-USDT", kPending);
  // A fee of 0.001 ETH on a fill of 0.001 ETH equals the fill without being above it, so it passes
  // the comparison with the order sent. The net quantity is then 0.001 - 0.001 = 0, which the
  // booking refuses.
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.001, 64800.0, -0.001, "ETH"); };
  CapturedOutput out;
  EXPECT_EQ(settle_pending_order(client_, "ETH-USDT"), PendingOutcome::held);
  EXPECT_EQ(out.text(),
            "[PENDING HELD] ETH-USDT order=zarnbuy7 could not be booked: Verified buy 1001 produced invalid net "
            "values: qty=0.0, cost=64.8; no new order for the pair until it is settled\n");
  EXPECT_NE(pending_text(), nullopt);
  EXPECT_TRUE(trades().empty());
  // The net values are checked before either table is written, so a refused fill leaves no trace
  // in the ledger and the pair stays held.
  EXPECT_TRUE(executions().empty());
  EXPECT_FALSE(pending_order_allows_trade(client_, "ETH-USDT"));
}

TEST_F(PendingSettlement, AccountantFailureStillBooksTheSettledFill) {
  write_pending_order("ETH-USDT", PendingOrder{"zarnsell3", "sell", "sell_exact_layer:id=1", ""});
  // The fee is in USDT, so the sold quantity stays at 0.05, as the printed inventory_qty shows.
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.05, 1000.0, -0.05, "USDT"); };
  break_accountant_table();
  CapturedOutput out;
  // The accountant's error is still raised, but only after the trade is booked and the record
  // removed. Losing the accountant's row must not keep a real sale out of the inventory; a failed
  // trade insert, in contrast, keeps the record for another attempt.
  EXPECT_THROW(settle_pending_order(client_, "ETH-USDT"), StoreError);
  ASSERT_EQ(trades().size(), 1u);
  EXPECT_EQ(trades()[0].side, "SELL");
  EXPECT_EQ(pending_text(), nullopt);
  EXPECT_NE(out.text().find("[VERIFIED SELL] ETH-USDT order=1001 inventory_qty=0.0500000000 "), std::string::npos);
}

TEST_F(PendingSettlement, UnreadableRecordHoldsThePairLoudly) {
  // Valid JSON, but without a client order id there is nothing to look up. The gate throws instead
  // of opening, and the text stays as it was, so the pair cannot trade past an order nobody can
  // identify.
  set_state(pending_order_key("ETH-USDT"), "{\"side\":\"buy\"}");
  CapturedOutput out;
  EXPECT_THROW(pending_order_allows_trade(client_, "ETH-USDT"), StoreError);
  EXPECT_TRUE(client_.private_calls.empty());
  EXPECT_EQ(pending_text(), "{\"side\":\"buy\"}");
}

// One pair's failure is printed and the loop goes on to the next, unlike the gate, which lets the
// same kind of error through to its caller.
TEST_F(PendingSettlement, StartSettlesEveryPairAndReportsAPairsError) {
  s().ZARN_COINS = {"ETH-USDT", "SOL-USDT", "XRP-USDT"};
  set_state(pending_order_key("ETH-USDT"), "not json");
  // The scripted fill charges its fee in ETH, which is not the coin of this pair, so the net
  // quantity printed below stays at 0.001.
  write_pending_order("SOL-USDT", PendingOrder{"zarnbuy9", "buy", kReason, ""});
  CapturedOutput out;
  settle_pending_orders(client_);
  EXPECT_EQ(out.text(),
            "[PENDING ERROR] ETH-USDT: unreadable pending order in ETH-USDT:pending_order: not a JSON object\n"
            "[VERIFIED BUY] SOL-USDT order=1001 net_qty=0.0010000000 avg=64800.0000000000 net_cost=$64.800000 "
            "fee=-0.0000010000 ETH\n");
  // One request for three pairs: the unreadable ETH-USDT record fails before any lookup, and
  // XRP-USDT has no record to settle.
  EXPECT_EQ(client_.private_calls, std::vector<std::string>{"details SOL-USDT zarnbuy9"});
  EXPECT_EQ(get_state(pending_order_key("SOL-USDT")), nullopt);
}

}  // namespace
}  // namespace zarner
