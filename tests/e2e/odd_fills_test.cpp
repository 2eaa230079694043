// Order records the local exchange never writes itself, served to the built bot
// in place of the real ones: a fill state without usable figures, a fill that
// contradicts the order sent, a cancellation that does not say nothing filled,
// and a placement answer that names an order booked long ago. None of them may
// clear a real fill, book an invented one or send a second order; the pair is
// held with a line until the real record is read.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "live_bot.h"

namespace zarner {
namespace {

using test::calm_btc;
using test::concat;
using test::Prices;
using test::repeat;
using test::with_oversold_history;

constexpr const char* kFirstOrder = "700000000000000001";
constexpr const char* kOrderQuery = "GET /api/v5/trade/order";

class OddFills : public test::LiveBot {
 protected:
  // An oversold pair at a flat price: the first scan buys a layer of $5.
  void start_flat_market() {
    const Prices sol = with_oversold_history(repeat(98.0, 200));
    start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
  }

  // The next `count` order records the exchange answers: the real record of
  // the order asked after (its own ids, pair and side) with `fields` in place
  // of its own and the keys in `removed` taken out.
  void serve_record(const nlohmann::ordered_json& fields, int count, std::vector<std::string> removed = {}) {
    exchange()->override_order_records({fields, std::move(removed), count});
  }

  // A fresh run on the flat market whose order records are served as
  // serve_record serves them, until the real fill is booked. With
  // `wait_ended_by_error` the fill wait's first query fails, so the scans'
  // settlement reads the records.
  test::ProcessResult run_until_booked(const nlohmann::ordered_json& fields, int served,
                                       const std::vector<std::string>& removed, bool wait_ended_by_error) {
    std::filesystem::remove_all(work());
    start_flat_market();
    serve_record(fields, served, removed);
    if (wait_ended_by_error) exchange()->script_fault(kOrderQuery, {local_okx::FaultKind::unavailable_503, 1});
    auto r = run_until(bot(), "[VERIFIED BUY] SOL-USDT order=700000000000000001 ");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  }

  std::string first_client_order_id() const {
    return nlohmann::json::parse(order_posts().front().body).value("clOrdId", "");
  }

  // The one order of the run was placed once and is booked once, with the
  // exchange's own figures.
  void expect_the_real_fill_booked_once(const std::string& out) {
    EXPECT_EQ(order_posts().size(), 1u) << out;
    EXPECT_EQ(exchange()->orders().size(), 1u);
    EXPECT_EQ(test::count(out, "[VERIFIED BUY]"), 1u) << out;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='BUY'"), 1);
    const double filled = std::stod(exchange()->orders()[0].value("accFillSz", "0"));
    const double fee = std::stod(exchange()->orders()[0].value("fee", "0"));
    EXPECT_NEAR(std::stod(rows("SELECT qty FROM zarn_lots WHERE status='OPEN'", 1).at(0).at(0)), filled + fee, 1e-12);
    EXPECT_FALSE(state("SOL-USDT:pending_order"));
  }
};

// Filled with quantity "0" and no price, shown for longer than the fill wait:
// the wait, then every scan, holds the pair; once the real record is read the
// fill is booked once and no second order was ever sent. (It used to be
// cleared as "booked nothing" and bought again.)
TEST_F(OddFills, AFilledRecordWithoutUsableFiguresHoldsThePairUntilTheFillReads) {
  start_flat_market();
  serve_record({{"accFillSz", "0"}, {"avgPx", ""}}, 36);
  const auto r = run_until(bot(), "[VERIFIED BUY] SOL-USDT order=700000000000000001 ");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string id = first_client_order_id();
  expect_in_order(r.out, {"[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=700000000000000001 ",
                          "[PENDING HELD] SOL-USDT order=" + id + " could not be booked: Order " + kFirstOrder +
                              " ended as filled without a usable fill (qty=0.0, avg=0.0);",
                          "[PENDING HELD] SOL-USDT order=" + id + " could not be booked: Order " + id +
                              " ended as filled without a usable fill (qty=0.0, avg=0.0);",
                          "[VERIFIED BUY] SOL-USDT order=700000000000000001 "});
  EXPECT_EQ(r.out.find("[PENDING CLEARED]"), std::string::npos) << r.out;
  expect_the_real_fill_booked_once(r.out);
}

// A filled quantity without a price for a few looks: the wait keeps looking
// and books the fill as soon as it reads whole.
TEST_F(OddFills, AFillWhosePriceComesLateIsBookedByTheWait) {
  start_flat_market();
  serve_record({{"accFillSz", "0.001"}, {"avgPx", ""}}, 3);
  const auto r = run_until(bot(), "[VERIFIED BUY] SOL-USDT order=700000000000000001 ");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("[PENDING"), std::string::npos) << r.out;
  expect_the_real_fill_booked_once(r.out);
}

// Records that contradict the $5 buy that was sent are held with what
// disagrees, never booked; once the exchange answers with the real record
// again, that one is booked.
TEST_F(OddFills, AFillThatContradictsTheOrderSentIsHeldAndNeverBooked) {
  struct Case {
    std::string name;
    nlohmann::ordered_json fields;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a fill of 1000 coins", {{"accFillSz", "1000"}, {"avgPx", "147.29"}, {"fee", "-1"}, {"feeCcy", "SOL"}},
       "its fill of 1000.0 at 147.29 (147290.0 USDT) is above the 5.00 USDT sent"},
      {"a rebate of 5 coins", {{"accFillSz", "0.0339"}, {"avgPx", "147.29"}, {"fee", "5"}, {"feeCcy", "SOL"}},
       "its fee of 5.0 SOL is above the 0.0339 SOL of the fill"},
      {"a sale", {{"accFillSz", "0.05"}, {"avgPx", "98"}, {"side", "sell"}}, "the record's side is not buy"},
      {"another order", {{"accFillSz", "0.05"}, {"avgPx", "98"}, {"clOrdId", "zarnbuy000000000000000000000000"}},
       "the record's clOrdId is not "},
      // Exactly the 5 USDT sent, at a price no market near 98 gave: booked, it
      // would be a lot of 5 million coins that the next scan sells.
      {"5 million coins at a millionth", {{"accFillSz", "5000000"}, {"avgPx", "0.000001"}},
       "its average price of 1e-06 is far from the 98.0 the order was decided at"},
      {"a fill at 2.5 times the price", {{"accFillSz", "0.0204"}, {"avgPx", "245"}},
       "its average price of 245.0 is far from the 98.0 the order was decided at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work());
    start_flat_market();
    serve_record(c.fields, 1000);
    test::ChildProcess child(bot());
    const bool held = child.wait_for_count("[PENDING HELD] SOL-USDT order=", 3, 30);
    exchange()->clear_faults();
    const bool booked = child.wait_for_output("[VERIFIED BUY] SOL-USDT order=700000000000000001 ", 30);
    child.send_signal(SIGTERM);
    const auto r = child.wait(10);
    ASSERT_TRUE(held && booked) << r.out;
    const std::string id = first_client_order_id();
    expect_in_order(r.out, {"[PENDING HELD] SOL-USDT order=" + id + " disagrees with the order sent: " + c.why,
                            "[PENDING HELD] SOL-USDT order=" + id + " disagrees with the order sent: " + c.why,
                            "[VERIFIED BUY] SOL-USDT order=700000000000000001 "});
    expect_the_real_fill_booked_once(r.out);
  }
}

// A cancellation whose record shows a fill (a price and a fill size) but no
// accFillSz saying how much: not a cancellation of nothing. Held by the fill
// wait when the wait sees it (for longer than the wait), and by each scan's
// settlement when the wait ended otherwise; never cleared, never followed by a
// second order. Once the real record is read the fill is booked once. (It used
// to be cleared as "booked nothing", leaving the real fill unbooked.)
TEST_F(OddFills, ACancellationWithoutItsFilledQuantityIsHeldUntilTheFillReads) {
  struct Case {
    const char* name;
    nlohmann::ordered_json fields;
    bool wait_ended_by_error;  // the wait's first query fails, so the scans' settlement reads the record
    int served;
    std::vector<std::string> removed = {};
  };
  const nlohmann::ordered_json shows_fill = {
      {"state", "canceled"}, {"avgPx", "98"}, {"fillPx", "98"}, {"fillSz", "0.051"}};
  nlohmann::ordered_json empty = shows_fill, null = shows_fill;
  empty["accFillSz"] = "";
  null["accFillSz"] = nullptr;
  const std::vector<std::string> missing = {"accFillSz"};
  const Case cases[] = {
      {"accFillSz missing, for longer than the fill wait", shows_fill, false, 36, missing},
      {"accFillSz missing", shows_fill, true, 3, missing},
      {"accFillSz empty", empty, true, 3},
      {"accFillSz null", null, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_until_booked(c.fields, c.served, c.removed, c.wait_ended_by_error);
    const std::string id = first_client_order_id();
    const std::string held = "[PENDING HELD] SOL-USDT order=" + id + " could not be booked: Order ";
    const std::string why = " ended as canceled without a usable fill (qty=0.0, avg=98.0);";
    expect_in_order(r.out, {"[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=700000000000000001 ",
                            c.wait_ended_by_error ? "[ERROR] SOL-USDT: OKX private API error: "
                                                  : held + kFirstOrder + why,
                            held + id + why, held + id + why, "[VERIFIED BUY] SOL-USDT order=700000000000000001 "});
    EXPECT_EQ(r.out.find("[PENDING CLEARED]"), std::string::npos) << r.out;
    expect_the_real_fill_booked_once(r.out);
  }
}

// Order records of another order, served in place of the real one: one that
// says another order was canceled with nothing filled, one of our client
// order id under another exchange order id, one that names no client order
// id. None may clear the pending order or end the fill wait as unfilled (it
// used to, and the next scan bought again: two orders, the first one's fill
// never booked); the pair is held with what disagrees until the real record
// is read, and that fill is booked once.
TEST_F(OddFills, ARecordOfAnotherOrderNeverClearsTheOrderOrSendsASecondOne) {
  struct Case {
    const char* name;
    nlohmann::ordered_json fields;
    std::vector<std::string> removed;
    std::string why;
    bool wait_ended_by_error;  // the wait's first query fails, so the scans' settlement reads the record
    int served;
  };
  const nlohmann::ordered_json nothing_filled = {{"state", "canceled"}, {"accFillSz", "0"}, {"avgPx", ""},
                                                 {"fillPx", ""},        {"fillSz", "0"},    {"fee", "0"},
                                                 {"fillTime", ""},      {"tradeId", ""}};
  nlohmann::ordered_json other_order = nothing_filled, other_id = nothing_filled;
  other_order.update({{"ordId", "99999"}, {"clOrdId", "zarnsellOTHER"}, {"side", "sell"}});
  other_id["ordId"] = "99999";
  const Case cases[] = {
      {"another order's cancellation, for longer than the fill wait", other_order, {},
       "the record's side is not buy", false, 36},
      {"our client order id under another order id", other_id, {},
       std::string("the record's ordId is not ") + kFirstOrder + ", the id the placement answered", true, 3},
      {"a cancellation that names no client order id", nothing_filled, {"clOrdId"}, "the record names no clOrdId",
       true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_until_booked(c.fields, c.served, c.removed, c.wait_ended_by_error);
    const std::string held =
        "[PENDING HELD] SOL-USDT order=" + first_client_order_id() + " disagrees with the order sent: " + c.why + ";";
    expect_in_order(r.out, {"[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=700000000000000001 ",
                            c.wait_ended_by_error ? "[ERROR] SOL-USDT: OKX private API error: " : held, held, held,
                            "[VERIFIED BUY] SOL-USDT order=700000000000000001 "});
    EXPECT_EQ(r.out.find("[PENDING CLEARED]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ended as canceled"), std::string::npos) << r.out;
    expect_the_real_fill_booked_once(r.out);
  }
}

// A placement answer that names an order booked earlier (the exchange did not
// take the new order): the old fill is never booked a second time, and the
// pair is held rather than ordering again while the new order is unknown.
TEST_F(OddFills, APlacementAnswerNamingAnOrderAlreadyBookedBooksNothingTwice) {
  const Prices sol = with_oversold_history(concat({repeat(98.0, 4), repeat(95.0, 200)}));
  start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
  const auto first = run_until(bot(), "[VERIFIED BUY] SOL-USDT order=700000000000000001 ");
  ASSERT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='BUY'"), 1) << first.out;

  exchange()->script_answer("POST /api/v5/trade/order",
                            {200, std::string(R"({"code":"0","msg":"","data":[{"ordId":")") + kFirstOrder +
                                      R"(","clOrdId":"","sCode":"0","sMsg":""}]})",
                             "application/json", 1});
  const auto r = run_until(bot(), "[PENDING HELD] SOL-USDT order=", 3);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string second_id = nlohmann::json::parse(order_posts().back().body).value("clOrdId", "");
  expect_in_order(r.out, {"[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=700000000000000001 ",
                          "[PENDING HELD] SOL-USDT order=" + second_id +
                              " disagrees with the order sent: the record's clOrdId is not " + second_id,
                          "[PENDING HELD] SOL-USDT order=" + second_id + " unknown to OKX so far: "});
  EXPECT_EQ(r.out.find("[VERIFIED BUY]"), std::string::npos) << r.out;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='BUY'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots WHERE status='OPEN'"), 1);
  EXPECT_EQ(order_posts().size(), 2u) << "no order sent while the second is unknown";
  EXPECT_EQ(exchange()->orders().size(), 1u);
  EXPECT_TRUE(state("SOL-USDT:pending_order"));
}

}  // namespace
}  // namespace zarner
