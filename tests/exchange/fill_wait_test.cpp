// The wait for a verified fill: polls of the order at the local exchange as
// its script unfolds, on an injected clock and sleep; and order records the
// local exchange never writes, from the canned server.
#include <gtest/gtest.h>

#include "canned_server.h"
#include "exchange/fill_agreement.h"
#include "private_client.h"
#include "support/local_exchange.h"

namespace zarner {
namespace {

using local_okx::OrderScript;
using test::error_of;

// One instrument at 100 USDT, 1000 USDT and 1 XYZ, fee 0.1 %.
std::string hundred_scenario() {
  return R"({"fee_rate":0.001,"balances":{"USDT":"1000","XYZ":"1"},"clock":{"driver":"XYZ-USDT"},)"
         R"("instruments":[{"instId":"XYZ-USDT","prices":[100]}]})";
}

TEST(FillWait, FollowsTheOrderScriptUntilAFinalStateOrTheDeadline) {
  struct Case {
    std::string name;
    OrderScript script;
    std::string side;  // buy 10 USDT or sell 1 XYZ
    double timeout;
    std::string state, error;  // error "" when a Fill comes back
    double qty, quote, fee;
    std::string fee_ccy;
    std::size_t polls, sleeps;
  };
  const std::string timed_out = "Timed out waiting for order ";
  const std::vector<Case> cases = {
      {"filled at once", OrderScript::filled_at_once(), "buy", 15.0, "filled", "", 0.1, 10.0, -0.0001, "XYZ", 1, 0},
      {"live, then filled", OrderScript::live_then_filled(2), "buy", 15.0, "filled", "", 0.1, 10.0, -0.0001, "XYZ", 3,
       2},
      {"canceled after a part fill", OrderScript::partly_filled_then_canceled(0.4), "sell", 15.0, "canceled", "", 0.4,
       40.0, -0.04, "USDT", 1, 0},
      {"canceled unfilled", OrderScript::canceled_unfilled(1), "sell", 15.0, "canceled",
       " ended as canceled without a usable fill (qty=0.0, avg=0.0)", 0, 0, 0, "", 2, 1},
      {"never final", OrderScript::never_final(), "buy", 15.0, "live", "; last_state=live", 0, 0, 0, "", 31, 30},
      {"filled just after the deadline", OrderScript::live_then_filled(30), "buy", 15.0, "filled", "", 0.1, 10.0,
       -0.0001, "XYZ", 31, 30},
      {"no time at all", OrderScript::filled_at_once(), "buy", 0.0, "", "; last_state=unknown", 0, 0, 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    test::LocalExchange exchange(hundred_scenario());
    test::PrivateClient client(exchange.base_url());
    exchange->script_orders({c.script});
    const std::string id =
        c.side == "buy" ? client->market_buy_quote("XYZ-USDT", 10.0) : client->market_sell_base("XYZ-USDT", "1");
    exchange->clear_request_log();
    Fill fill;
    const std::string error = error_of([&] { fill = client->wait_for_order_fill("XYZ-USDT", id, c.timeout); });
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_EQ(fill.order_id, id) << c.name;
      EXPECT_EQ(fill.state, c.state) << c.name;
      EXPECT_NEAR(fill.gross_qty, c.qty, 1e-12) << c.name;
      EXPECT_EQ(fill.avg_price, 100.0) << c.name;
      EXPECT_NEAR(fill.gross_quote, c.quote, 1e-9) << c.name;
      EXPECT_NEAR(fill.fee, c.fee, 1e-12) << c.name;
      EXPECT_EQ(fill.fee_ccy, c.fee_ccy) << c.name;
      EXPECT_EQ(fill.raw["ordId"], id) << c.name;
    } else if (c.error[0] == ';') {
      EXPECT_EQ(error, timed_out + id + c.error) << c.name;
    } else {
      EXPECT_EQ(error, "Order " + id + c.error) << c.name;
    }
    const auto polls = exchange.requests("/api/v5/trade/order");
    EXPECT_EQ(polls.size(), c.polls) << c.name;
    for (const auto& poll : polls) EXPECT_EQ(poll.target, "/api/v5/trade/order?instId=XYZ-USDT&ordId=" + id);
    EXPECT_EQ(client.time.sleeps, std::vector<double>(c.sleeps, 0.5)) << c.name;
  }
}

TEST(FillWait, ReadsOddRecordsSafely) {
  struct Case {
    std::string record;
    std::string error;  // "" when a Fill comes back
    double fee = 0.0;
    std::string fee_ccy;
    std::string unreadable_fee = "";
    std::string raw = "";  // the record as the Fill carries it; "" for the record as received
  };
  const std::vector<Case> cases = {
      {R"({"state":"filled","accFillSz":"1.5","avgPx":""})",
       "Order 123 ended as filled without a usable fill (qty=1.5, avg=0.0)", 0.0, ""},
      {R"({"state":"mmp_canceled","accFillSz":"0","avgPx":"100"})",
       "Order 123 ended as mmp_canceled without a usable fill (qty=0.0, avg=100.0)", 0.0, ""},
      {R"({"state":"filled","accFillSz":"-1","avgPx":"100"})",
       "Order 123 ended as filled without a usable fill (qty=-1.0, avg=100.0)", 0.0, ""},
      {R"({"state":"filled","accFillSz":"1e200","avgPx":"1e200"})",
       "Order 123 ended as filled without a usable fill (qty=1e+200, avg=1e+200)", 0.0, ""},
      {R"({"state":"filled","accFillSz":"2","avgPx":"50"})", "", 0.0, ""},
      {R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":"-0.1","feeCcy":"usdt"})", "", -0.1, "USDT"},
      {R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":null,"feeCcy":null})", "", 0.0, ""},
      {R"({"state":"live","accFillSz":"abc","avgPx":""})", "OKX order 123 has a bad accFillSz: 'abc'", 0.0, ""},
      {R"({"state":"filled","accFillSz":"2","avgPx":"inf"})", "OKX order 123 has a bad avgPx: 'inf'", 0.0, ""},
      // A fee nobody can read, or a fee currency that is no code, never keeps
      // a real fill out of the books: the fee counts as 0, the currency as unknown.
      {R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":"nan"})", "", 0.0, "", "'nan'"},
      {R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":"lots","feeCcy":"USDT"})", "", 0.0, "USDT", "'lots'"},
      {R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":"-1","feeCcy":"US\nDT"})", "", -1.0, ""},
      {R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":"-1","feeCcy":"USD T"})", "", -1.0, ""},
      // A fee currency that echoes a credential, in any letter case, is
      // unknown, never shown: it is taken out of the record.
      {R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":"-1","feeCcy":"Passw0rd9"})", "", -1.0, "", "",
       R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":"-1"})"},
      {R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":"-1","feeCcy":"PASSW0RD9"})", "", -1.0, "", "",
       R"({"state":"filled","accFillSz":"2","avgPx":"50","fee":"-1"})"},
      // Digits that are not all zero never read as 0, nor as infinity.
      {R"({"state":"filled","accFillSz":"1e-400","avgPx":"50"})", "OKX order 123 has a bad accFillSz: '1e-400'", 0.0,
       ""},
      {R"({"state":"filled","accFillSz":"2","avgPx":"1E400"})", "OKX order 123 has a bad avgPx: '1E400'", 0.0, ""},
  };
  local_okx::Credentials credentials = test::test_credentials();
  credentials.passphrase = "Passw0rd9";
  test::CannedServer server;
  test::PrivateClient client(server.base_url(), credentials);
  for (const auto& c : cases) {
    server.answer({200, R"({"code":"0","msg":"","data":[)" + c.record + "]}", {}});
    Fill fill;
    EXPECT_EQ(error_of([&] { fill = client->wait_for_order_fill("BTC-USDT", "123"); }), c.error) << c.record;
    if (c.error.empty()) {
      EXPECT_EQ(fill.gross_quote, 100.0);
      EXPECT_EQ(fill.fee, c.fee) << c.record;
      EXPECT_EQ(fill.fee_ccy, c.fee_ccy) << c.record;
      EXPECT_EQ(fill.unreadable_fee, c.unreadable_fee) << c.record;
      EXPECT_EQ(fill.raw.dump(), AnswerDocument::parse(c.raw.empty() ? c.record : c.raw).dump()) << c.record;
    }
  }
}

// A cancellation that filled nothing ends the wait at once; a fill state
// without usable figures is looked at again until a later look reads them or
// the deadline passes, and is then a doubt, never an order without a fill.
TEST(FillWait, OnlyACancellationWithNothingFilledEndsWithoutAFill) {
  const std::string unpriced = R"({"code":"0","data":[{"state":"filled","accFillSz":"2","avgPx":""}]})";
  test::CannedServer server;
  test::PrivateClient client(server.base_url());

  server.answer({200, R"({"code":"0","data":[{"state":"canceled","accFillSz":"0","avgPx":""}]})", {}});
  EXPECT_THROW(client->wait_for_order_fill("BTC-USDT", "123"), OrderUnfilled);
  EXPECT_EQ(server.targets().size(), 1u);

  server.answer({200, unpriced, {}});
  int sleeps = 0;
  client.time.on_sleep = [&] {
    if (++sleeps == 2) server.answer({200, R"({"code":"0","data":[{"state":"filled","accFillSz":"2","avgPx":"50"}]})", {}});
  };
  const Fill fill = client->wait_for_order_fill("BTC-USDT", "123");
  EXPECT_EQ(fill.gross_quote, 100.0);
  EXPECT_EQ(server.targets().size(), 4u);

  server.answer({200, unpriced, {}});
  client.time.on_sleep = nullptr;
  try {
    client->wait_for_order_fill("BTC-USDT", "123", 1.0, 0.25);
    FAIL() << "a filled record without a price was taken as a fill";
  } catch (const FillInDoubt& e) {
    EXPECT_STREQ(e.what(), "Order 123 ended as filled without a usable fill (qty=2.0, avg=0.0)");
  }

  // A cancellation that does not say it filled nothing may hide a real fill:
  // looked at until the deadline, then a doubt.
  for (const std::string record : {R"({"state":"canceled","avgPx":"97.8","fillSz":"0.0511"})",
                                   R"({"state":"canceled","accFillSz":"","fillSz":"0.0511"})",
                                   R"({"state":"canceled","accFillSz":null})",
                                   R"({"state":"canceled","accFillSz":"0","fillPx":"97.8"})",
                                   R"({"state":"canceled","accFillSz":"0","fee":"-0.0000511"})",
                                   R"({"state":"canceled","accFillSz":"0","fillTime":"1708587373361"})",
                                   R"({"state":"mmp_canceled","accFillSz":"0.0","rebate":"0.01"})"}) {
    server.answer({200, R"({"code":"0","data":[)" + record + "]}", {}});
    const std::size_t before = server.targets().size();
    EXPECT_THROW(client->wait_for_order_fill("BTC-USDT", "123", 1.0, 0.25), FillInDoubt) << record;
    EXPECT_EQ(server.targets().size(), before + 5) << record << ": four polls and the last look";
  }
}

// Given the order sent, the wait reads only records of that order: another
// order's cancellation (or one that does not name the order) never ends it as
// unfilled. It is looked at again until the deadline, then a doubt that says
// what disagrees; a record of the order read meanwhile is its fill.
TEST(FillWait, ARecordOfAnotherOrderNeverEndsTheWait) {
  const SentOrder sent{"BTC-USDT", "buy", "zarnbuy7", "123", "5.00", 0.0};
  const std::string ours = R"("instId":"BTC-USDT","side":"buy","clOrdId":"zarnbuy7","ordId":"123")";
  struct Case {
    std::string record;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"instId":"BTC-USDT","ordId":"99999","clOrdId":"zarnsellOTHER","side":"sell","state":"canceled",)"
       R"("accFillSz":"0"})",
       "the record's side is not buy"},
      {R"({"instId":"BTC-USDT","side":"buy","clOrdId":"zarnbuy7","ordId":"124","state":"canceled","accFillSz":"0"})",
       "the record's ordId is not 123, the id the placement answered"},
      {R"({"state":"canceled","accFillSz":"0"})", "the record names no pair"},
      {R"({"instId":"ETH-USDT","side":"buy","clOrdId":"zarnbuy7","ordId":"123","state":"live"})",
       "the record is of another pair than BTC-USDT"},
  };
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  for (const Case& c : cases) {
    server.answer({200, R"({"code":"0","data":[)" + c.record + "]}", {}});
    const std::size_t before = server.targets().size();
    try {
      client->wait_for_order_fill("BTC-USDT", "123", 1.0, 0.25, &sent);
      FAIL() << c.record << " ended the wait";
    } catch (const RecordDisagrees& e) {
      EXPECT_EQ(e.what(), c.error) << c.record;
    }
    EXPECT_EQ(server.targets().size(), before + 5) << c.record << ": four polls and the last look";
  }
  // Without the order sent, the record is read as it stands (the old reading).
  server.answer({200, R"({"code":"0","data":[)" + cases[0].record + "]}", {}});
  EXPECT_THROW(client->wait_for_order_fill("BTC-USDT", "123", 1.0, 0.25), OrderUnfilled);

  server.answer({200, R"({"code":"0","data":[)" + cases[0].record + "]}", {}});
  client.time.on_sleep = [&] {
    server.answer({200, R"({"code":"0","data":[{)" + ours + R"(,"state":"filled","accFillSz":"2","avgPx":"50"}]})", {}});
  };
  const Fill fill = client->wait_for_order_fill("BTC-USDT", "123", 1.0, 0.25, &sent);
  EXPECT_EQ(fill.gross_quote, 100.0);
  client.time.on_sleep = nullptr;
  // Our own cancellation of nothing still ends the wait at once.
  server.answer({200, R"({"code":"0","data":[{)" + ours + R"(,"state":"canceled","accFillSz":"0"}]})", {}});
  EXPECT_THROW(client->wait_for_order_fill("BTC-USDT", "123", 1.0, 0.25, &sent), OrderUnfilled);
}

TEST(FillWait, StopsWhenTheOrderIsNoLongerReturned) {
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  server.answer({200, R"({"code":"0","data":[{"state":"live","accFillSz":"0","avgPx":""}]})", {}});
  client.time.on_sleep = [&] { server.answer({200, R"({"code":"0","data":[]})", {}}); };
  EXPECT_EQ(error_of([&] { client->wait_for_order_fill("BTC-USDT", "123"); }), "Order 123 was not returned by OKX");
  EXPECT_EQ(server.targets().size(), 2u);
  // A record without a state is still working, and its state is unknown at the end.
  server.answer({200, R"({"code":"0","data":[{"accFillSz":"0"}]})", {}});
  client.time.on_sleep = nullptr;
  EXPECT_EQ(error_of([&] { client->wait_for_order_fill("BTC-USDT", "123", 1.0, 0.25); }),
            "Timed out waiting for order 123; last_state=unknown");
  // A state that is none of OKX's is shown as unknown, never as its text.
  server.answer({200, R"({"code":"0","data":[{"state":"odd\r\nstate"}]})", {}});
  EXPECT_EQ(error_of([&] { client->wait_for_order_fill("BTC-USDT", "123", 1.0, 0.25); }),
            "Timed out waiting for order 123; last_state=unknown");
}

}  // namespace
}  // namespace zarner
