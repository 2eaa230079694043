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

// Both balance lookups and the equity question read this one path, so counting its requests shows
// whether a question went to the exchange or was answered from the snapshot.
constexpr const char* kBalancePath = "/api/v5/account/balance";

// The client is built from the exchange's address, so exchange_ has to stay declared before
// client_: members are built in that order and destroyed in the reverse one, which also ends the
// client before its server.
class Snapshot : public ::testing::Test {
 protected:
  // The log is not cleared within a test, so expected counts add up from the test's start.
  // Requests answered by a scripted fault count too.
  std::size_t balance_requests() const { return exchange_.requests(kBalancePath).size(); }
  // Moves the injected clock only, so a snapshot ages by seconds without the test waiting.
  void advance(double seconds) { client_.time.now += seconds; }

  test::LocalExchange exchange_;
  test::PrivateClient client_{exchange_.base_url()};
};

// The window is 10 seconds and its end is exclusive. The snapshot is taken at 0; the clock goes to
// 3, then 9.999, where it still serves, then 10, where it does not. Available, total and equity
// share one snapshot, hence one request for the first three questions.
TEST_F(Snapshot, ServesQuestionsFromOneRequestUntilItIsTooOld) {
  EXPECT_EQ(client_->available_balance("USDT"), 1000.0);
  advance(3);
  EXPECT_EQ(client_->total_balance("USDT"), 1000.0);
  EXPECT_EQ(client_->total_equity_usdt(), 1000.0);
  EXPECT_EQ(balance_requests(), 1u);
  // Changed at the exchange alone, so the two figures tell the sources apart: 1000 can only come
  // from the old snapshot and 600 only from a new request.
  exchange_->set_balance("USDT", 600.0);
  advance(6.999);
  EXPECT_EQ(client_->available_balance("USDT"), 1000.0) << "9.999 s old: still the snapshot";
  advance(0.001);
  EXPECT_EQ(client_->available_balance("USDT"), 600.0) << "10 s old: a new request";
  EXPECT_EQ(balance_requests(), 2u);

  // A new scan and a placed order drop it at once.
  client_->begin_scan();
  // Dropping the snapshot sends nothing by itself; it shows only at the next question. So a
  // question follows each of the two drops, taking the count from 2 to 4 while the clock stands
  // still.
  client_->total_balance("USDT");
  client_->invalidate_balance_cache();
  client_->total_balance("USDT");
  EXPECT_EQ(balance_requests(), 4u);
  // The snapshot taken just before is 0 seconds old, so only the force argument can cause this
  // fifth request.
  client_->available_balance("USDT", true);
  EXPECT_EQ(balance_requests(), 5u) << "a forced refresh";
}

// Three requests are expected: the one refused with 429, its retry, and one for the second
// question. The snapshot carries the time from before the first attempt, so after the back-off its
// age is 12 seconds against a limit of 10. Stamped when the answer arrived, it would have age 0
// and the count would stop at 2.
TEST_F(Snapshot, AgeCountsFromBeforeTheRequest) {
  // The first answer comes after a 12-second back-off: already too old.
  client_.settings->OKX_RETRY_BASE_SECONDS = 12.0;
  exchange_->script_fault(kBalancePath, {FaultKind::http_429, 1, 0});
  // The retry prints a notice to standard output; it is captured and dropped to keep it out of the
  // test's own output.
  testing::internal::CaptureStdout();
  client_->available_balance("USDT");
  testing::internal::GetCapturedStdout();
  client_->available_balance("USDT");
  EXPECT_EQ(balance_requests(), 3u);
}

// The clock does not move between the two questions, so the second finds a snapshot of age 0. With
// a limit of 0 that must already be too old, which again needs the age to be strictly below the
// limit.
TEST_F(Snapshot, ANonPositiveAgeLimitAsksEveryTime) {
  for (double limit : {0.0, -1.0}) {
    client_.settings->OKX_BALANCE_CACHE_SECONDS = limit;
    // The log runs on through both limits, so each round is measured against its own starting
    // count.
    const std::size_t before = balance_requests();
    client_->available_balance("USDT");
    client_->available_balance("USDT");
    EXPECT_EQ(balance_requests(), before + 2) << limit;
  }
}

// A failed refresh must replace nothing. The exchange already holds 10 when the forced request
// fails, so the 1000 read afterwards comes from the kept snapshot. The count of 2 also shows that
// a 503 is not retried here: the fault lasts for one request, so a retry would have succeeded.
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

// Builds the detail field by field in the order given. The order matters because the client's
// error texts print the whole detail, and the cases compare those texts exactly.
ojson detail(std::initializer_list<std::pair<const char*, ojson>> fields) {
  ojson d = ojson::object();
  for (const auto& [name, value] : fields) d[name] = value;
  return d;
}

// The free amount is looked for in availBal, availEq, cashBal, and the total in cashBal, eq. With
// cashBal 3, eq 4 and availBal 1 the answers are 1 and 3. Empty texts, null, false and empty
// containers are passed over, but the first text with content decides: availBal "0" gives 0 even
// though availEq says 5, and "abc" is an error, not a reason to look further.
TEST_F(Snapshot, LookupsTakeTheFirstPresentFieldOfTheCurrencysDetail) {
  struct Case {
    std::string name;
    // The key only names the override at the exchange. The client matches the detail's own ccy
    // field, which is why a detail may carry "abc" under the key ABC.
    ojson details;  // currency -> detail, sent raw
    std::string ccy;
    double available, total;
    // This is the exact text of the available question. The total question must then fail too, but
    // its text is not compared, since it searches other fields and may name another one.
    std::string error;              // when the field chosen is no number
    // Here the available question still answers and only the total fails, for instance with
    // availBal "3" beside a cashBal too small to be represented.
    std::string total_error = "";   // when only the total cannot be read
  };
  // The free amount alone is no total: the rest may be frozen by an order.
  const std::string no_total = "OKX balance of ABC has no readable cashBal or eq: ";
  const ojson null;
  const std::vector<Case> cases = {
      {"empty texts fall through",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", ""}, {"availEq", ""}, {"cashBal", "12.5"}})}},
       "ABC",
       12.5,
       12.5,
       ""},
      // A detail of the currency without any figure is no balance of 0: read
      // as one, it would close lots whose coins are still held.
      {"all three absent", {{"ABC", detail({{"ccy", "ABC"}})}}, "ABC", 0.0, 0.0,
       "OKX balance of ABC has no readable availBal, availEq or cashBal: {'ccy': 'ABC'}"},
      {"all empty texts",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", ""}, {"availEq", ""}, {"cashBal", ""}, {"eq", ""}})}},
       "ABC", 0.0, 0.0,
       "OKX balance of ABC has no readable availBal, availEq or cashBal: {'ccy': 'ABC', 'availBal': '', "
       "'availEq': '', 'cashBal': '', 'eq': ''}"},
      {"all null",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", null}, {"availEq", null}, {"cashBal", null}, {"eq", null}})}},
       "ABC", 0.0, 0.0,
       "OKX balance of ABC has no readable availBal, availEq or cashBal: {'ccy': 'ABC', 'availBal': None, "
       "'availEq': None, 'cashBal': None, 'eq': None}"},
      {"the text 0 stops the search",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "0"}, {"availEq", "5"}})}},
       "ABC",
       0.0,
       0.0,
       "",
       no_total + "{'ccy': 'ABC', 'availBal': '0', 'availEq': '5'}"},
      {"a free amount, the rest frozen",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "0.01"}, {"frozenBal", "0.02"}})}},
       "ABC",
       0.01,
       0.0,
       "",
       no_total + "{'ccy': 'ABC', 'availBal': '0.01', 'frozenBal': '0.02'}"},
      {"each its own order",
       {{"ABC", detail({{"ccy", "ABC"}, {"cashBal", "3"}, {"eq", "4"}, {"availBal", "1"}})}},
       "ABC",
       1.0,
       3.0,
       ""},
      // The number 0 falls through to the next field, yet still says 0.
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
      {"currency in any case", {{"ABC", detail({{"ccy", "abc"}, {"availBal", "2"}, {"eq", "2"}})}}, "aBc", 2.0, 2.0,
       ""},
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
      // Digits that are not all zero never read as 0, nor as infinity.
      {"a figure that vanishes",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "1e-400"}, {"cashBal", "2e-500"}})}},
       "ABC",
       0.0,
       0.0,
       "OKX balance of ABC has a bad availBal: '1e-400'"},
      {"zero digits in any form read as 0",
       {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "0.000e-400"}, {"cashBal", "-0.0"}})}},
       "ABC",
       0.0,
       0.0,
       ""},
      {"a total that vanishes", {{"ABC", detail({{"ccy", "ABC"}, {"availBal", "3"}, {"cashBal", "5E-999"}})}},
       "ABC", 3.0, 0.0, "", "OKX balance of ABC has a bad cashBal: '5E-999'"},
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
    // The clock stands still through the table, so without this drop each case would be answered
    // from the snapshot of the case before it.
    client_->begin_scan();
    if (c.error.empty()) {
      EXPECT_EQ(client_->available_balance(c.ccy), c.available) << c.name;
      if (c.total_error.empty()) {
        EXPECT_EQ(client_->total_balance(c.ccy), c.total) << c.name;
      } else {
        EXPECT_EQ(error_of([&] { client_->total_balance(c.ccy); }), c.total_error) << c.name;
      }
    } else {
      EXPECT_EQ(error_of([&] { client_->available_balance(c.ccy); }), c.error) << c.name;
      EXPECT_NE(error_of([&] { client_->total_balance(c.ccy); }), "") << c.name;
    }
  }
  // The account's own USDT row is still there, before the overrides.
  EXPECT_EQ(client_->available_balance("usdt"), 1000.0);
}

// An answer that lists the currency twice says two things about it, and a
// detail whose currency is no code may be it: read as one or as none, either
// could close or trim lots whose coins are still held, so the question fails.
TEST_F(Snapshot, TheCurrencyStandsInAtMostOneReadableDetail) {
  // An empty error means that the question answers: ABC with 0.02997, USDT with 1000. The two are
  // kept apart because a currency listed twice spoils only its own questions, while a detail
  // without a usable code spoils the questions about both.
  struct Case {
    std::string name;
    BalanceOverrides overrides;
    std::string abc_error;   // of both ABC questions; "" when they answer
    std::string usdt_error;  // of both USDT questions; "" when they answer
  };
  // The details join the account's own row beside its USDT detail, while extra_rows follow as
  // further rows of the answer. Together they can place a duplicate within one row or across two.
  const auto with_details = [](ojson details, ojson extra_rows = ojson::array()) {
    BalanceOverrides o;
    o.details = std::move(details);
    o.extra_rows = std::move(extra_rows);
    return o;
  };
  const ojson abc = detail({{"ccy", "ABC"}, {"cashBal", "0.02997"}, {"availBal", "0.02997"}});
  const std::string twice = "OKX balance answer lists ABC more than once";
  // The text names the currency that was asked for, not one found in the detail, so the same
  // detail gives one error for ABC and another for USDT.
  const auto no_code = [](const std::string& ccy, const std::string& shown) {
    return "OKX balance answer has a detail whose currency is no code, so it may be " + ccy + ": " + shown;
  };
  // Blanks are treated differently in codes and in figures: " 8 " reads as 8, but " ABC" is
  // neither trimmed to ABC nor passed over as another currency. In the last case a readable ABC
  // detail does not help, because the stray text in the later row may be a second listing of it. A
  // text standing where a whole later row should be is merely skipped.
  const std::vector<Case> cases = {
      {"once in a later row", with_details({}, ojson::array({"not a row", {{"details", ojson::array({abc})}}})), "",
       ""},
      {"twice across rows",
       with_details({{"ABC", detail({{"ccy", "ABC"}, {"cashBal", "0"}})}},
                    ojson::array({{{"details", ojson::array({abc})}}})),
       twice, ""},
      {"twice in one row", with_details({{"ABC", detail({{"ccy", "ABC"}, {"cashBal", "0.01"}})}, {"ABC2", abc}}),
       twice, ""},
      {"twice in two letter cases", with_details({{"ABC", abc}, {"X", detail({{"ccy", "abc"}, {"cashBal", "0"}})}}),
       twice, ""},
      {"a currency with blanks around it", with_details({{"X", detail({{"ccy", " ABC"}, {"cashBal", "0.02997"}})}}),
       no_code("ABC", "{'ccy': ' ABC', 'cashBal': '0.02997'}"), no_code("USDT", "{'ccy': ' ABC', 'cashBal': '0.02997'}")},
      {"no currency", with_details({{"X", detail({{"cashBal", "1"}})}}), no_code("ABC", "{'cashBal': '1'}"),
       no_code("USDT", "{'cashBal': '1'}")},
      {"a null currency", with_details({{"X", detail({{"ccy", nullptr}, {"cashBal", "1"}})}}),
       no_code("ABC", "{'ccy': None, 'cashBal': '1'}"), no_code("USDT", "{'ccy': None, 'cashBal': '1'}")},
      {"a currency that is a number", with_details({{"X", detail({{"ccy", 7}, {"cashBal", "1"}})}}),
       no_code("ABC", "{'ccy': 7, 'cashBal': '1'}"), no_code("USDT", "{'ccy': 7, 'cashBal': '1'}")},
      {"an empty currency", with_details({{"X", detail({{"ccy", ""}, {"cashBal", "1"}})}}),
       no_code("ABC", "{'ccy': '', 'cashBal': '1'}"), no_code("USDT", "{'ccy': '', 'cashBal': '1'}")},
      {"a detail that is no map in a later row",
       with_details({{"ABC", abc}}, ojson::array({{{"details", ojson::array({"ABC"})}}})), no_code("ABC", "'ABC'"),
       no_code("USDT", "'ABC'")},
  };
  for (const Case& c : cases) {
    exchange_->set_balance_overrides(c.overrides);
    client_->begin_scan();
    if (c.abc_error.empty()) {
      EXPECT_EQ(client_->total_balance("ABC"), 0.02997) << c.name;
    } else {
      EXPECT_EQ(error_of([&] { client_->total_balance("ABC"); }), c.abc_error) << c.name;
      // Asked in lower case, yet the expected text names ABC: the currency is brought to upper
      // case for the message as well as for the match.
      EXPECT_EQ(error_of([&] { client_->available_balance("abc"); }), c.abc_error) << c.name;
    }
    if (c.usdt_error.empty()) {
      EXPECT_EQ(client_->available_balance("USDT"), 1000.0) << c.name << ": another currency answers";
    } else {
      EXPECT_EQ(error_of([&] { client_->available_balance("USDT"); }), c.usdt_error) << c.name;
    }
    // Equity comes from the rows' totalEq and not from the details, so it answers even where both
    // currency questions fail.
    EXPECT_EQ(client_->total_equity_usdt(), 1000.0) << c.name;
  }
}

// Unlike a balance field, a bad totalEq is skipped and does not fail the question, so one good row
// is enough. Rows of 100 and 250 give 250; "nan", "inf" and "7.5" give 7.5; a lone -5 is raised to
// 0.
TEST_F(Snapshot, EquityIsTheLargestGoodTotalEqNeverBelowZero) {
  struct Case {
    std::string name;
    // Replaces the 1000 that the account's row would otherwise report. Were it only added, 1000
    // would be the largest value in each case.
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

// The first row has to be a map whose details are a list holding nothing but maps. A good row
// after "x" does not make up for it, and one stray text among the first row's details is enough to
// fail. The expected texts show the answer in Python's notation, with single quotes and None for
// null.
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
      {R"({"code":"0","data":["x",{"details":[{"ccy":"USDT","cashBal":"1"}]}]})",
       "OKX balance answer holds no account: {'code': '0', 'data': ['x', {'details': [{'ccy': 'USDT', 'cashBal': "
       "'1'}]}]}"},
      {R"({"code":"0","data":["x"]})", "OKX balance answer holds no account: {'code': '0', 'data': ['x']}"},
      {R"({"code":"0","data":[{}]})", "OKX balance answer holds no account: {'code': '0', 'data': [{}]}"},
      {R"({"code":"0","data":[{"details":null}]})",
       "OKX balance answer holds no account: {'code': '0', 'data': [{'details': None}]}"},
      {R"({"code":"0","data":[{"totalEq":"","details":"USDT"}]})",
       "OKX balance answer holds no account: {'code': '0', 'data': [{'totalEq': '', 'details': 'USDT'}]}"},
      {R"({"code":"0","data":[{"details":{"ccy":"USDT"}}]})",
       "OKX balance answer holds no account: {'code': '0', 'data': [{'details': {'ccy': 'USDT'}}]}"},
      {R"({"code":"0","data":[{"details":[{"ccy":"BTC","cashBal":"1"},"USDT"]}]})",
       "OKX balance answer holds no account: {'code': '0', 'data': [{'details': [{'ccy': 'BTC', 'cashBal': '1'}, "
       "'USDT']}]}"},
  };
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  for (const auto& [body, error] : cases) {
    server.answer({200, body, {}});
    client->begin_scan();
    // A failure leaves no snapshot behind, so each of the three questions sends its own request
    // and must meet the same error. Equity fails as well, even where a totalEq stands somewhere in
    // the answer.
    EXPECT_EQ(error_of([&] { client->available_balance("USDT"); }), error) << body;
    EXPECT_EQ(error_of([&] { client->total_balance("USDT"); }), error) << body;
    EXPECT_EQ(error_of([&] { client->total_equity_usdt(); }), error) << body;
  }
}

// An empty details list is enough for an account, and totalEq may be blank or absent, which counts
// as 0. A currency that is not listed is a balance of 0, whereas one listed without any figure is
// an error.
TEST(SnapshotAnswers, AWellFormedAccountWithoutTheCurrencyHoldsNone) {
  // OKX leaves out the currencies an account holds none of.
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  for (const std::string body : {R"({"code":"0","data":[{"totalEq":"","details":[]}]})",
                                 R"({"code":"0","data":[{"details":[{"ccy":"BTC","cashBal":"1","eq":"1"}]}]})"}) {
    server.answer({200, body, {}});
    client->begin_scan();
    EXPECT_EQ(client->available_balance("USDT"), 0.0) << body;
    EXPECT_EQ(client->total_balance("USDT"), 0.0) << body;
    EXPECT_EQ(client->total_equity_usdt(), 0.0) << body;
  }
}

// A negative cashBal or eq fails only the question about that currency: a
// margin account that owes another coin shows exactly that, and must not
// stop the pair that holds its own coin.
TEST_F(Snapshot, ANegativeBalanceFailsOnlyTheQuestionAboutItsCurrency) {
  // The sign of cashBal and eq is checked even when another field is the one chosen: availBal "1"
  // beside a cashBal of -0.06837 still fails the available question. A negative availBal fails
  // only where it is the figure used, so the total then fails for its own reason, the lack of
  // cashBal and eq.
  struct Case {
    std::string name;
    BalanceOverrides overrides;
    std::string sol_error;  // of both SOL questions; "" when they answer
    double sol_total;
    std::string total_error = "";  // of the total alone, when it differs
  };
  const auto with_details = [](ojson details) {
    BalanceOverrides o;
    o.details = std::move(details);
    return o;
  };
  // The account holds no SOL detail in this case, so the expected total is 0; the debt in XYZ must
  // not turn that into an error.
  BalanceOverrides later_row;
  later_row.extra_rows = ojson::array({{{"details", ojson::array({detail({{"ccy", "XYZ"}, {"eq", "-0.1"}})})}}});
  const ojson sol = detail({{"ccy", "SOL"}, {"cashBal", "0.5"}, {"eq", "0.5"}, {"availBal", "0.5"}});
  BalanceOverrides row_cash = with_details({{"SOL", sol}});
  // This cashBal stands on the account row itself, outside any detail, so it belongs to no
  // currency and SOL keeps its 0.5.
  row_cash.row_fields = {{"cashBal", "-1"}};
  const std::vector<Case> cases = {
      {"its cashBal",
       with_details({{"SOL", detail({{"ccy", "SOL"}, {"cashBal", "-0.06837"}, {"availBal", "1"}})}}),
       "OKX balance of SOL has a negative cashBal: '-0.06837'", 0.0},
      {"its eq as a number", with_details({{"SOL", detail({{"ccy", "SOL"}, {"cashBal", ""}, {"eq", -2}})}}),
       "OKX balance of SOL has a negative eq: -2", 0.0},
      {"the figure chosen", with_details({{"SOL", detail({{"ccy", "SOL"}, {"availBal", "-3"}})}}),
       "OKX balance of SOL has a negative availBal: '-3'", 0.0,
       "OKX balance of SOL has no readable cashBal or eq: {'ccy': 'SOL', 'availBal': '-3'}"},
      {"another currency owed on margin",
       with_details({{"SOL", sol},
                     {"ETH", detail({{"ccy", "ETH"}, {"cashBal", "-0.2"}, {"eq", "-0.2"}, {"liab", "0.2"}})}}),
       "", 0.5},
      {"the account row's cashBal", row_cash, "", 0.5},
      {"a detail of a later row", later_row, "", 0.0},
      {"minus zero is none", with_details({{"SOL", detail({{"ccy", "SOL"}, {"cashBal", "-0"}, {"eq", "0"}})}}), "",
       0.0},
  };
  for (const Case& c : cases) {
    exchange_->set_balance_overrides(c.overrides);
    client_->begin_scan();
    // USDT is asked first, and its success shows that a negative figure does not reject the answer
    // as a whole. The check is made per question, on the detail of the currency asked for.
    EXPECT_EQ(client_->available_balance("USDT"), 1000.0) << c.name << ": USDT answers";
    EXPECT_EQ(client_->total_equity_usdt(), 1000.0) << c.name;
    if (c.sol_error.empty()) {
      EXPECT_EQ(client_->total_balance("SOL"), c.sol_total) << c.name;
    } else {
      // Both SOL questions share sol_error unless the case gives the total a text of its own.
      EXPECT_EQ(error_of([&] { client_->total_balance("SOL"); }), c.total_error.empty() ? c.sol_error : c.total_error)
          << c.name;
      EXPECT_EQ(error_of([&] { client_->available_balance("sol"); }), c.sol_error) << c.name;
    }
  }
}

// A passphrase with a quote character, echoed inside a text with the other
// one, is shown quoted with an escape in it; redacted only after that, it
// would come out as it is. Every balance error redacts first.
TEST(SnapshotAnswers, AnEchoedPassphraseIsHiddenInEveryBalanceError) {
  // The two forms differ when the passphrase holds a double quote, which JSON has to escape. The
  // client is given the plain form and the bodies the escaped one, so both stand for the same
  // characters once the answer is parsed.
  struct Echo {
    std::string passphrase;
    std::string in_json;  // the passphrase as a JSON text carries it
  };
  for (const Echo& echo : {Echo{"Pa'ss9Word", "Pa'ss9Word"}, Echo{"Pa'ss9\"Word", R"(Pa'ss9\"Word)"}}) {
    local_okx::Credentials credentials = test::test_credentials();
    credentials.passphrase = echo.passphrase;
    const std::string& p = echo.in_json;
    // Each body brings the echo into the error by another way: the answer's msg, the figure
    // itself, a text that starts like a negative number, another field of the same detail, and the
    // name of a field.
    const std::vector<std::string> bodies = {
        R"({"code":"0","msg":"echo \")" + p + R"(\"","data":[]})",
        R"({"code":"0","data":[{"details":[{"ccy":"USDT","cashBal":")" + p + R"("}]}]})",
        R"({"code":"0","data":[{"details":[{"ccy":"USDT","cashBal":"-1 \")" + p + R"(\""}]}]})",
        R"({"code":"0","data":[{"details":[{"ccy":"USDT","cashBal":"","note":"\")" + p + R"(\""}]}]})",
        R"({"code":"0","data":[{"details":[{"ccy":"USDT",")" + p + R"(":"1"}]}]})",
    };
    test::CannedServer server;
    test::PrivateClient client(server.base_url(), credentials);
    for (const std::string& body : bodies) {
      server.answer({200, body, {}});
      client->begin_scan();
      const std::string error = error_of([&] { client->total_balance("USDT"); });
      // The mark has to be present, so an error that merely leaves the echoed text out does not
      // pass.
      EXPECT_NE(error.find("***"), std::string::npos) << body << "\n" << error;
      // These three characters lie between the quote characters of both passphrases, so they would
      // show up however the quotes around them were escaped. A search for the whole passphrase
      // would miss an escaped copy.
      EXPECT_EQ(error.find("ss9"), std::string::npos) << error;
    }
  }
}

// Here the request itself succeeds with status 200 and code 0, and only the content is refused.
// The new answer therefore has to be checked before it takes the old snapshot's place; otherwise
// the next question would meet an empty one instead of 1000.
TEST_F(Snapshot, AnAnswerThatIsNoAccountLeavesTheSnapshotAsItWas) {
  EXPECT_EQ(client_->total_balance("USDT"), 1000.0);
  exchange_->set_balance("USDT", 10.0);
  exchange_->script_answer(kBalancePath, {200, R"({"code":"0","msg":"","data":[]})", "application/json", 1});
  EXPECT_NE(error_of([&] { client_->total_balance("USDT", true); }), "");
  EXPECT_EQ(client_->total_balance("USDT"), 1000.0) << "the fresh snapshot still serves";
  EXPECT_EQ(balance_requests(), 2u);
  // Without any snapshot the failure leaves none: the next question asks again.
  client_->begin_scan();
  exchange_->script_answer(kBalancePath, {200, R"({"code":"0","msg":"","data":[{"details":null}]})",
                                          "application/json", 1});
  EXPECT_NE(error_of([&] { client_->total_balance("USDT"); }), "");
  EXPECT_EQ(client_->total_balance("USDT"), 10.0);
  // Two requests came before the new scan; the refused answer and the good one that reads 10 make
  // four, so the refused answer was not kept as a snapshot.
  EXPECT_EQ(balance_requests(), 4u);
}

}  // namespace
}  // namespace zarner
