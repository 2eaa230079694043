// The balance snapshot and the balance lookups against the local exchange:
// one request per freshness window on an injected monotonic clock, and every
// form a balance field can take, set raw at the exchange.
#include <gtest/gtest.h>

#include <cmath>

#include "canned_server.h"
#include "private_client.h"
#include "support/local_exchange.h"

namespace zarner {
namespace {

using local_okx::BalanceOverrides;
using local_okx::FaultKind;
using test::error_of;
using ojson = nlohmann::ordered_json;

constexpr const char* kBalancePath = "/api/v5/account/balance";

class Snapshot : public ::testing::Test {
 protected:
  std::size_t balance_requests() const { return exchange_.requests(kBalancePath).size(); }
  void advance(double seconds) { client_.time.now += seconds; }

  test::LocalExchange exchange_;
  test::PrivateClient client_{exchange_.base_url()};
};

TEST_F(Snapshot, ServesQuestionsFromOneRequestUntilItIsTooOld) {
  EXPECT_EQ(client_->available_balance("USDT"), 1000.0);
  advance(3);
  EXPECT_EQ(client_->total_balance("USDT"), 1000.0);
  EXPECT_EQ(client_->total_equity_usdt(), 1000.0);
  EXPECT_EQ(balance_requests(), 1u);
  exchange_->set_balance("USDT", 600.0);
  advance(6.999);
  EXPECT_EQ(client_->available_balance("USDT"), 1000.0) << "9.999 s old: still the snapshot";
  advance(0.001);
  EXPECT_EQ(client_->available_balance("USDT"), 600.0) << "10 s old: a new request";
  EXPECT_EQ(balance_requests(), 2u);

  // A new scan and a placed order drop it at once.
  client_->begin_scan();
  client_->total_balance("USDT");
  client_->invalidate_balance_cache();
  client_->total_balance("USDT");
  EXPECT_EQ(balance_requests(), 4u);
  client_->available_balance("USDT", true);
  EXPECT_EQ(balance_requests(), 5u) << "a forced refresh";
}

TEST_F(Snapshot, AgeCountsFromBeforeTheRequest) {
  // The first answer comes after a 12-second back-off: already too old.
  client_.settings->OKX_RETRY_BASE_SECONDS = 12.0;
  exchange_->script_fault(kBalancePath, {FaultKind::http_429, 1, 0});
  testing::internal::CaptureStdout();
  client_->available_balance("USDT");
  testing::internal::GetCapturedStdout();
  client_->available_balance("USDT");
  EXPECT_EQ(balance_requests(), 3u);
}

TEST_F(Snapshot, ANonPositiveAgeLimitAsksEveryTime) {
  for (double limit : {0.0, -1.0}) {
    client_.settings->OKX_BALANCE_CACHE_SECONDS = limit;
    const std::size_t before = balance_requests();
    client_->available_balance("USDT");
    client_->available_balance("USDT");
    EXPECT_EQ(balance_requests(), before + 2) << limit;
  }
}

TEST_F(Snapshot, AFailedRefreshKeepsThePreviousSnapshot) {
  EXPECT_EQ(client_->available_balance("USDT"), 1000.0);
  exchange_->set_balance("USDT", 10.0);
  exchange_->script_fault(kBalancePath, {FaultKind::unavailable_503, 1, 0});
  EXPECT_NE(error_of([&] { client_->available_balance("USDT", true); }), "");
  EXPECT_EQ(client_->available_balance("USDT"), 1000.0);
  EXPECT_EQ(balance_requests(), 2u);
  // Without any snapshot a failure leaves none: the next question asks again.
  client_->begin_scan();
  exchange_->script_fault(kBalancePath, {FaultKind::unavailable_503, 1, 0});
  EXPECT_NE(error_of([&] { client_->total_equity_usdt(); }), "");
  EXPECT_EQ(client_->available_balance("USDT"), 10.0);
}

ojson detail(std::initializer_list<std::pair<const char*, ojson>> fields) {
  ojson d = ojson::object();
  for (const auto& [name, value] : fields) d[name] = value;
  return d;
}

TEST_F(Snapshot, LookupsTakeTheFirstPresentFieldOfTheFirstMatchingDetail) {
  struct Case {
    std::string name;
    ojson details;  // currency -> detail, sent raw
    std::string ccy;
    double available, total;
    std::string error;  // when the field chosen is no number
  };
  const ojson null;
  const std::vector<Case> cases = {
      {"empty texts fall through",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", ""}, {"availEq", ""}, {"cashBal", "12.5"}})}},
       "ABC",
       12.5,
       12.5,
       ""},
      {"all three absent", {{"ABC", detail({{"ccy", "ABC"}})}}, "ABC", 0.0, 0.0, ""},
      {"the text 0 stops the search",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "0"}, {"availEq", "5"}})}},
       "ABC",
       0.0,
       0.0,
       ""},
      {"each its own order",
       {{"ABC", detail({{"ccy", "ABC"}, {"cashBal", "3"}, {"eq", "4"}, {"availBal", "1"}})}},
       "ABC",
       1.0,
       3.0,
       ""},
      {"missing forms fall through",
       {{"ABC", detail({{"ccy", "ABC"},
                        {"availBal", null},
                        {"availEq", false},
                        {"cashBal", 0},
                        {"eq", ojson::array()},
                        {"x", 1}})}},
       "ABC",
       0.0,
       0.0,
       ""},
      {"empty map, then a number and blanks",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", ojson::object()}, {"availEq", 7.25}, {"cashBal", " 8 "}})}},
       "ABC",
       7.25,
       8.0,
       ""},
      {"currency in any case", {{"ABC", detail({{"ccy", "abc"}, {"availBal", "2"}})}}, "aBc", 2.0, 2.0, ""},
      {"a currency the account does not hold", {}, "XYZ", 0.0, 0.0, ""},
      {"a text that is no number",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "abc"}, {"cashBal", "abc"}})}},
       "ABC",
       0.0,
       0.0,
       "OKX balance of ABC has a bad availBal: 'abc'"},
      {"infinity is no balance",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "inf"}, {"cashBal", "1e400"}})}},
       "ABC",
       0.0,
       0.0,
       "OKX balance of ABC has a bad availBal: 'inf'"},
      {"not a number either",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "nan"}, {"cashBal", "NaN"}})}},
       "ABC",
       0.0,
       0.0,
       "OKX balance of ABC has a bad availBal: 'nan'"},
      {"true is present but no number",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", true}, {"cashBal", true}})}},
       "ABC",
       0.0,
       0.0,
       "OKX balance of ABC has a bad availBal: True"},
  };
  for (const auto& c : cases) {
    BalanceOverrides overrides;
    overrides.details = c.details;
    exchange_->set_balance_overrides(overrides);
    client_->begin_scan();
    if (c.error.empty()) {
      EXPECT_EQ(client_->available_balance(c.ccy), c.available) << c.name;
      EXPECT_EQ(client_->total_balance(c.ccy), c.total) << c.name;
    } else {
      EXPECT_EQ(error_of([&] { client_->available_balance(c.ccy); }), c.error) << c.name;
      EXPECT_NE(error_of([&] { client_->total_balance(c.ccy); }), "") << c.name;
    }
  }
  // The account's own USDT row is still there, before the overrides.
  EXPECT_EQ(client_->available_balance("usdt"), 1000.0);
}

TEST_F(Snapshot, LaterRowsAndDetailsAreNotLookedAtAfterAMatch) {
  BalanceOverrides overrides;
  overrides.details = {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "1"}})}};
  overrides.extra_rows = ojson::array({"not a row",
                                       {{"details", ojson::array({detail({{"ccy", "ABC"}, {"availBal", "9"}}),
                                                                  detail({{"ccy", "XYZ"}, {"availBal", "4"}})})}}});
  exchange_->set_balance_overrides(overrides);
  EXPECT_EQ(client_->available_balance("ABC"), 1.0);
  EXPECT_EQ(client_->available_balance("XYZ"), 4.0) << "found in the second row";
}

TEST_F(Snapshot, EquityIsTheLargestGoodTotalEqNeverBelowZero) {
  struct Case {
    std::string name;
    ojson first_total;  // the account row's totalEq
    ojson extra_rows;
    double equity;
  };
  const std::vector<Case> cases = {
      {"the larger of two rows", "100", ojson::array({{{"totalEq", "250"}}}), 250.0},
      {"a text that is no number is skipped", "100", ojson::array({{{"totalEq", "abc"}}, "not a row"}), 100.0},
      {"not finite is skipped", "nan", ojson::array({{{"totalEq", "inf"}}, {{"totalEq", "7.5"}}}), 7.5},
      {"a negative equity gives 0.0", "-5", ojson::array(), 0.0},
      {"missing counts as 0.0", "", ojson::array({{{"totalEq", nullptr}}}), 0.0},
      {"a number and blanks", " 42.5 ", ojson::array({{{"totalEq", 40}}}), 42.5},
  };
  for (const auto& c : cases) {
    BalanceOverrides overrides;
    overrides.row_fields = {{"totalEq", c.first_total}};
    overrides.extra_rows = c.extra_rows;
    exchange_->set_balance_overrides(overrides);
    client_->begin_scan();
    EXPECT_EQ(client_->total_equity_usdt(), c.equity) << c.name;
  }
}

TEST(SnapshotAnswers, WithoutAnAccountFailTheRequest) {
  // Read as no balance, such an answer would close every open lot as ghost
  // inventory while the coins are still held.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"code":"0","data":[]})", "OKX balance answer holds no account: {'code': '0', 'data': []}"},
      {R"({"code":"0","data":null})", "OKX balance answer holds no account: {'code': '0', 'data': None}"},
      {R"({"code":"0"})", "OKX balance answer holds no account: {'code': '0'}"},
      {R"({"code":"0","data":"rows"})", "OKX balance answer holds no account: {'code': '0', 'data': 'rows'}"},
      {R"({"code":"0","data":{"totalEq":"5"}})",
       "OKX balance answer holds no account: {'code': '0', 'data': {'totalEq': '5'}}"},
  };
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  for (const auto& [body, error] : cases) {
    server.answer({200, body, {}});
    client->begin_scan();
    EXPECT_EQ(error_of([&] { client->available_balance("USDT"); }), error) << body;
    EXPECT_EQ(error_of([&] { client->total_balance("USDT"); }), error) << body;
    EXPECT_EQ(error_of([&] { client->total_equity_usdt(); }), error) << body;
  }
}

TEST(SnapshotAnswers, AccountRowsWithoutUsableDetailsGiveZero) {
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  const std::string body = R"({"code":"0","data":[{"totalEq":"","details":"USDT"},{"details":{"ccy":"USDT"}}]})";
  server.answer({200, body, {}});
  EXPECT_EQ(client->available_balance("USDT"), 0.0);
  EXPECT_EQ(client->total_balance("USDT"), 0.0);
  EXPECT_EQ(client->total_equity_usdt(), 0.0);
}

TEST_F(Snapshot, ANegativeCashOrEquityFailsTheRequest) {
  struct Case {
    std::string name;
    BalanceOverrides overrides;
    std::string error;  // "" when the answer is a snapshot
  };
  const auto with_details = [](ojson details) {
    BalanceOverrides o;
    o.details = std::move(details);
    return o;
  };
  BalanceOverrides row_cash;
  row_cash.row_fields = {{"cashBal", "-1"}};
  BalanceOverrides later_row;
  later_row.extra_rows = ojson::array({{{"details", ojson::array({detail({{"ccy", "XYZ"}, {"eq", "-0.1"}})})}}});
  const std::vector<Case> cases = {
      {"a detail's cashBal",
       with_details({{"SOL", detail({{"ccy", "SOL"}, {"cashBal", "-0.06837"}, {"availBal", "1"}})}}),
       "OKX balance of SOL has a negative cashBal: '-0.06837'"},
      {"a detail's eq as a number", with_details({{"SOL", detail({{"ccy", "SOL"}, {"cashBal", ""}, {"eq", -2}})}}),
       "OKX balance of SOL has a negative eq: -2"},
      {"the account row's cashBal", row_cash, "OKX balance account has a negative cashBal: '-1'"},
      {"a detail of a later row", later_row, "OKX balance of XYZ has a negative eq: '-0.1'"},
      {"minus zero is none", with_details({{"SOL", detail({{"ccy", "SOL"}, {"cashBal", "-0"}, {"eq", "0"}})}}), ""},
      // Not a number: only the lookup that chooses it fails.
      {"a text that is no number", with_details({{"SOL", detail({{"ccy", "SOL"}, {"cashBal", "-x"}})}}), ""},
  };
  for (const Case& c : cases) {
    exchange_->set_balance_overrides(c.overrides);
    client_->begin_scan();
    if (c.error.empty()) {
      EXPECT_EQ(client_->available_balance("USDT"), 1000.0) << c.name;
    } else {
      EXPECT_EQ(error_of([&] { client_->available_balance("USDT"); }), c.error) << c.name;
      EXPECT_EQ(error_of([&] { client_->total_balance("SOL"); }), c.error) << c.name;
      EXPECT_EQ(error_of([&] { client_->total_equity_usdt(); }), c.error) << c.name;
    }
  }
}

TEST_F(Snapshot, AnAnswerThatIsNoAccountLeavesTheSnapshotAsItWas) {
  EXPECT_EQ(client_->total_balance("USDT"), 1000.0);
  exchange_->set_balance("USDT", 10.0);
  exchange_->script_answer(kBalancePath, {200, R"({"code":"0","msg":"","data":[]})", "application/json", 1});
  EXPECT_NE(error_of([&] { client_->total_balance("USDT", true); }), "");
  EXPECT_EQ(client_->total_balance("USDT"), 1000.0) << "the fresh snapshot still serves";
  EXPECT_EQ(balance_requests(), 2u);
  // Without any snapshot the failure leaves none: the next question asks again.
  client_->begin_scan();
  BalanceOverrides negative;
  negative.details = {{"USDT", detail({{"ccy", "USDT"}, {"cashBal", "-3"}})}};
  exchange_->set_balance_overrides(negative);
  EXPECT_NE(error_of([&] { client_->total_balance("USDT"); }), "");
  exchange_->set_balance_overrides({});
  EXPECT_EQ(client_->total_balance("USDT"), 10.0);
  EXPECT_EQ(balance_requests(), 4u);
}

}  // namespace
}  // namespace zarner
