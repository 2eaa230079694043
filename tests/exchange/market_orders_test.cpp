// Placing market orders: the body as sent, the size texts (cut, never rounded
// up), the client order ids, the order id taken from the answer, and the
// balance snapshot dropped only after an order was placed.
#include <gtest/gtest.h>

#include <regex>

#include "canned_server.h"
#include "exchange/order_body.h"
#include "private_client.h"
#include "support/local_exchange.h"

namespace zarner {
namespace {

using test::error_of;

// The lot size of BTC-USDT, and of every sale before lot sizes were read.
const ExactDecimal kStep8{1, 8};

TEST(OrderSizes, AreCutNeverRoundedUp) {
  struct Case {
    double value;
    std::string buy, sell;
  };
  const std::vector<Case> cases = {
      {1.0, "1.00", "1"},
      {0.5, "0.50", "0.5"},
      {10.0, "10.00", "10"},
      {3.0, "3.00", "3"},
      {25, "25.00", "25"},
      {0.00000001, "0.00", "0.00000001"},
      {1e-9, "0.00", "0"},
      {4.9e-9, "0.00", "0"},
      {0.0, "0.00", "0"},
      {0.004, "0.00", "0.004"},
      {12.345, "12.34", "12.345"},
      {2.675, "2.67", "2.675"},
      {0.03, "0.03", "0.03"},  // the shortest text, not the binary 0.0299999...
      {0.29, "0.29", "0.29"},
      {0.1 + 0.2, "0.30", "0.3"},  // 0.30000000000000004
      {123.456789125, "123.45", "123.45678912"},
      {2.999999999, "2.99", "2.99999999"},
      {0.123456789999, "0.12", "0.12345678"},
      // 1e20 is also what 99999999999999991808 reads as: the smallest text of
      // the double, never the larger round one.
      {1e20, "99999999999999991808.00", "99999999999999991808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buy_size_text(c.value), c.buy) << c.value;
    EXPECT_EQ(sell_size_text(c.value, kStep8), c.sell) << c.value;
  }
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_THROW(buy_size_text(bad), ExchangeError);
    EXPECT_THROW(sell_size_text(bad, kStep8), ExchangeError);
  }
}

// True when the plain decimal text `a` is not above `b` (both without sign or
// leading zeros).
bool not_above(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& t) {
    const std::size_t point = t.find('.');
    return std::pair<std::string, std::string>(t.substr(0, point),
                                               point == std::string::npos ? "" : t.substr(point + 1));
  };
  auto [ai, af] = split(a);
  auto [bi, bf] = split(b);
  if (ai.size() != bi.size()) return ai.size() < bi.size();
  if (ai != bi) return ai < bi;
  af.resize(std::max(af.size(), bf.size()), '0');
  bf.resize(af.size(), '0');
  return af <= bf;
}

double read_back(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(OrderSizes, LargeAmountsAreTheSmallestTextOfTheirDouble) {
  // Above 2^26 coins (2^46 USDT for a buy) several texts of the size step read
  // back as one double; the exchange holds one of them, so only the smallest
  // can never exceed it. Below, each double has one such text, as before.
  struct Case {
    double value;
    std::string buy, sell;
  };
  const std::vector<Case> cases = {
      {67108863.99999999, "67108863.99", "67108863.99999999"},  // 2^26 - 1e-8
      {67108864.0, "67108864.00", "67108864"},                  // 2^26
      {67108864.12345678, "67108864.12", "67108864.12345677"},
      {67108865.99999999, "67108865.99", "67108865.99999998"},
      // Held 988790346.11303258, shortest text 988790346.1130326 (refused),
      // and 988790346.11303252 reads back as the same double.
      {988790346.11303258, "988790346.11", "988790346.11303252"},
      {988790346.11303253, "988790346.11", "988790346.11303252"},
      {1099511627775.9999, "1099511627775.99", "1099511627775.9998169"},   // just below 2^40
      {1099511627776.0, "1099511627776.00", "1099511627775.99993897"},     // 2^40
      {1099511627776.7, "1099511627776.70", "1099511627776.69982911"},     // just above 2^40
      {70368744177663.99, "70368744177663.99", "70368744177663.98828126"},  // just below 2^46
      {70368744177665.01, "70368744177665.01", "70368744177665.00781251"},  // shortest text ...65.02
      {9007199254740991.0, "9007199254740990.51", "9007199254740990.50000001"},  // 2^53 - 1
      {9007199254740992.0, "9007199254740991.50", "9007199254740991.5"},         // 2^53
      {9007199254740994.0, "9007199254740993.01", "9007199254740993.00000001"},  // 2^53 + 2
      {18446744073709551616.0, "18446744073709550592.00", "18446744073709550592"},  // 2^64
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buy_size_text(c.value), c.buy) << c.buy;
    EXPECT_EQ(sell_size_text(c.value, kStep8), c.sell) << c.sell;
    EXPECT_EQ(read_back(c.sell), c.value) << c.sell << ": the same quantity for the bot";
    EXPECT_EQ(sell_size_up_text(c.value, kStep8), c.sell) << c.sell << ": already on the size step";
  }
}

TEST(OrderSizes, NeverExceedTheAmountTheyWereReadFrom) {
  // Every amount of the size step is read as a double and sent back: the text
  // is never above the amount and reads back as the same double.
  struct Run {
    std::string integer;
    int decimals;
    std::vector<std::string> fractions;
  };
  std::vector<std::string> around_1e9;
  for (int k = 11303240; k <= 11303275; ++k) around_1e9.push_back(std::to_string(k));
  const std::vector<std::string> eights = {"00000000", "00000001", "12345678", "49999999",
                                           "50000000", "50000001", "99999998", "99999999"};
  const std::vector<Run> runs = {
      {"67108863", 8, eights},       {"67108864", 8, eights},        {"67108865", 8, eights},
      {"988790346", 8, around_1e9},  {"1099511627775", 8, eights},   {"1099511627776", 8, eights},
      {"9007199254740991", 8, eights}, {"9007199254740992", 8, eights}, {"9007199254740993", 8, eights},
      {"70368744177663", 2, {"00", "01", "49", "50", "51", "98", "99"}},
      {"70368744177665", 2, {"00", "01", "49", "50", "51", "98", "99"}},
      {"9007199254740993", 2, {"00", "01", "50", "99"}},
  };
  int checked = 0;
  for (const Run& run : runs) {
    for (const std::string& fraction : run.fractions) {
      const std::string held = run.integer + "." + fraction;
      const double value = read_back(held);
      const std::string text = run.decimals == 8 ? sell_size_text(value, kStep8) : buy_size_text(value);
      EXPECT_TRUE(not_above(text, held)) << text << " exceeds " << held;
      EXPECT_EQ(read_back(text), value) << text << " for " << held;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 36 + 8 * 8 + 7 + 7 + 4);
}

TEST(OrderSizes, AWholeLotRoundsUpToTheNextSizeStep) {
  struct Case {
    double qty, up;
  };
  const std::vector<Case> cases = {
      {0.0518153527, 0.05181536},  // a lot netted of a fee in the coin
      {0.05181536, 0.05181536},    // already on the step: unchanged
      {0.5, 0.5},
      {1.0, 1.0},
      {0.03, 0.03},              // the shortest text, not the binary 0.0299999...
      {0.1 + 0.2, 0.30000001},   // 0.30000000000000004
      {0.123456789999, 0.12345679},
      {0.999999999, 1.0},        // the step carries into the whole coins
      {1e-9, 0.00000001},
      {0.0, 0.0},
      {33554431.123456785, 33554431.12345679},  // below 2^26 a double can hold a ninth decimal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_back(sell_size_up_text(c.qty, kStep8)), c.up) << c.qty;
    EXPECT_GE(read_back(sell_size_up_text(c.qty, kStep8)), c.qty) << c.qty;
    EXPECT_EQ(sell_size_up_text(c.qty, kStep8), sell_size_text(c.up, kStep8)) << c.qty;
  }
  EXPECT_THROW(sell_size_up_text(std::nan(""), kStep8), ExchangeError);
}

TEST(OrderSizes, ASaleIsAWholeMultipleOfThePairsLotSizeInItsDecimals) {
  struct Case {
    double qty;
    ExactDecimal step;
    std::string down, up;
  };
  const ExactDecimal micro{1, 6}, ton{1, 4}, half{5, 1}, ten{10, 0}, one{1, 0};
  const std::vector<Case> cases = {
      // A lot netted of a 0.1 % fee in the coin: 0.029498 filled.
      {0.029468502, micro, "0.029468", "0.029469"},
      {0.029468, micro, "0.029468", "0.029468"},
      {0.0295, micro, "0.0295", "0.0295"},  // trailing zeros are not sent
      {0.03, micro, "0.03", "0.03"},        // the shortest text, not the binary 0.0299999...
      {0.1 + 0.2, micro, "0.3", "0.300001"},  // 0.30000000000000004
      {0.0000004, micro, "0", "0.000001"},
      {0.999999999, micro, "0.999999", "1"},  // the step carries into the whole coins
      {1.0, micro, "1", "1"},
      {12.34567, ton, "12.3456", "12.3457"},
      {0.00009, ton, "0", "0.0001"},
      {1.7, half, "1.5", "2"},
      {1.5, half, "1.5", "1.5"},
      {0.4, half, "0", "0.5"},
      {25.0, ten, "20", "30"},
      {20.0, ten, "20", "20"},
      {9.99, ten, "0", "10"},
      {3.0, one, "3", "3"},
      {3.0000001, one, "3", "4"},
      {0.0, micro, "0", "0"},
      {-1.0, micro, "0", "0"},  // nothing to sell
      // At 0.00000001 every size is what it was before lot sizes were read.
      {0.0518153527, kStep8, "0.05181535", "0.05181536"},
      {123.456789125, kStep8, "123.45678912", "123.45678913"},
      // Above 2^26 coins several texts read as one double: the smallest is cut down to the step.
      {988790346.11303258, micro, "988790346.113032", "988790346.113033"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sell_size_text(c.qty, c.step), c.down) << c.qty << " at " << decimal_text(c.step);
    EXPECT_EQ(sell_size_up_text(c.qty, c.step), c.up) << c.qty << " at " << decimal_text(c.step);
    if (c.qty > 0.0) {
      EXPECT_LE(read_back(c.down), c.qty) << c.qty;
      EXPECT_GE(read_back(c.up), c.qty) << c.qty;
    }
  }
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_THROW(sell_size_text(bad, micro), ExchangeError);
    EXPECT_THROW(sell_size_up_text(bad, micro), ExchangeError);
  }
}

TEST(OrderSizes, AreComparedWithTheMinimumExactly) {
  struct Case {
    std::string size;
    ExactDecimal minimum;
    bool below;
  };
  const std::vector<Case> cases = {
      {"0.0009", {1, 3}, true},   {"0.001", {1, 3}, false},     {"0.0010001", {1, 3}, false},
      {"0.000999999", {1, 3}, true}, {"9.999999", {10, 0}, true}, {"10", {10, 0}, false},
      {"100", {10, 0}, false},    {"0.00000001", {1, 8}, false}, {"0", {1, 8}, true},
      {"0.00001", {1, 5}, false}, {"0.000009", {1, 5}, true},    {"1", {1, 30}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(size_below(c.size, c.minimum), c.below) << c.size << " against " << decimal_text(c.minimum);
  }
}

TEST(ClientOrderIds, AreFreshThirtyOneCharactersOfLowerCaseHex) {
  // The prefixes differ in length, so the random parts do too: 7 + 24 and 8 + 23 both make 31,
  // within the 32 characters that the client accepts.
  const std::regex buy("^zarnbuy[0-9a-f]{24}$"), sell("^zarnsell[0-9a-f]{23}$");
  const std::string b1 = OKXClient::new_client_order_id("buy"), b2 = OKXClient::new_client_order_id("buy");
  const std::string s1 = OKXClient::new_client_order_id("sell"), s2 = OKXClient::new_client_order_id("sell");
  for (const auto& id : {b1, b2}) EXPECT_TRUE(std::regex_match(id, buy)) << id;
  for (const auto& id : {s1, s2}) EXPECT_TRUE(std::regex_match(id, sell)) << id;
  EXPECT_EQ(b1.size(), 31u);
  EXPECT_EQ(s1.size(), 31u);
  EXPECT_NE(b1, b2);
  EXPECT_NE(s1, s2);
  // Only a known side has a prefix, so any other word is refused.
  EXPECT_THROW(OKXClient::new_client_order_id("short"), ExchangeError);
}

class Orders : public ::testing::Test {
 protected:
  // Gives the account coins, so that the sell orders are covered.
  Orders() { exchange_->set_balance("ETH", 2.0); }

  // Matches by path alone, so order queries are returned too once order_details has been called.
  std::vector<local_okx::LoggedRequest> posts() const { return exchange_.requests("/api/v5/trade/order"); }
  std::size_t balance_requests() const { return exchange_.requests("/api/v5/account/balance").size(); }

  test::LocalExchange exchange_;
  test::PrivateClient client_{exchange_.base_url()};
};

TEST_F(Orders, SendTheBodyInItsKeyOrderAndReturnTheExchangesOrderId) {
  const std::string buy_id = client_->market_buy_quote("ETH-USDT", 12.345);
  const std::string sell_id = client_->market_sell_base("ETH-USDT", "0.123456", "zarnsellcallerchose1");
  const auto log = posts();
  ASSERT_EQ(log.size(), 2u);
  const std::string buy_cl = AnswerDocument::parse(log[0].body)["clOrdId"];
  EXPECT_EQ(log[0].body, R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"12.34",)"
                         R"("tgtCcy":"quote_ccy","clOrdId":")" +
                             buy_cl + R"("})");
  EXPECT_EQ(log[1].body, R"({"instId":"ETH-USDT","tdMode":"cash","side":"sell","ordType":"market",)"
                         R"("sz":"0.123456","tgtCcy":"base_ccy","clOrdId":"zarnsellcallerchose1"})");
  EXPECT_EQ(buy_cl.rfind("zarnbuy", 0), 0u);
  // The exchange's own order ids come back, and read the orders.
  for (const auto& id : {buy_id, sell_id}) {
    EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9]+$"))) << id;
    EXPECT_EQ(client_->order_details("ETH-USDT", id)["ordId"], id);
  }
  // The buy filled whole lot steps of ETH-USDT's 0.000001, less the fee in the coin.
  const double bought = std::stod(exchange_->orders()[0]["accFillSz"].get<std::string>());
  EXPECT_NEAR(bought, 12.34 / exchange_->current_price("ETH-USDT"), 0.000001);
  EXPECT_NEAR(exchange_->balance("ETH"), 2.0 - 0.123456 + bought * 0.999, 1e-12);
}

TEST_F(Orders, DropTheSnapshotOnlyAfterAPlacedOrder) {
  client_->available_balance("USDT");
  client_->market_buy_quote("ETH-USDT", 10.0);
  const double after_buy = exchange_->balance("USDT");
  EXPECT_NEAR(after_buy, 990.0, test::kOneEthLotStepInUsdt);
  EXPECT_EQ(client_->available_balance("USDT"), after_buy);
  EXPECT_EQ(balance_requests(), 2u);
  // Refused (more than the balance): the snapshot stays.
  const std::string error = error_of([&] { client_->market_buy_quote("ETH-USDT", 5000.0); });
  EXPECT_EQ(error.rfind("OKX private API error: {'code': '1', ", 0), 0u) << error;
  EXPECT_NE(error.find("'sCode': '51008'"), std::string::npos) << error;
  EXPECT_EQ(client_->available_balance("USDT"), after_buy);
  EXPECT_EQ(balance_requests(), 2u);
}

TEST_F(Orders, RefuseABadClientOrderIdBeforeSendingAnything) {
  // In turn: a hyphen, a line break, 7 + 26 = 33 characters, a NUL inside, and a foreign prefix.
  // The NUL case gives its length of 9, since the string would otherwise end at the NUL and become
  // plain "zarnbuy".
  const std::vector<std::string> bad_ids = {"zarn-buy", "zarnbuy\r\n", "zarnbuy" + std::string(26, 'a'),
                                            std::string("zarnbuy\0a", 9), "mybuy1"};
  for (const std::string& bad : bad_ids) {
    EXPECT_EQ(
        error_of([&] { client_->market_buy_quote("ETH-USDT", 10.0, bad); })
            .rfind(
                "OKX client order id must start with zarnbuy or zarnsell and be at most 32 ASCII letters and digits: ",
                0),
        0u);
  }
  // The check comes before the request, so the exchange has logged no order at all.
  EXPECT_TRUE(posts().empty());
}

TEST(OrderAnswers, WithoutAUsableOrderIdGiveTheClientOrderIdWhichIsThenQueriedAsOne) {
  struct Case {
    std::string data;
    std::string id;  // "" for the client order id
  };
  const std::vector<Case> cases = {
      {R"([{"ordId":"12345","sCode":"0"}])", "12345"},
      {R"([{"ordId":12345}])", "12345"},
      // OKX's order ids are 1 to 32 decimal digits; anything else is no id
      // (an echoed passphrase of letters and digits among them).
      {"[" + std::string("{\"ordId\":\"") + std::string(32, '7') + "\"}]", std::string(32, '7')},
      {"[" + std::string("{\"ordId\":\"") + std::string(33, '7') + "\"}]", ""},
      {R"([{"ordId":"Passw0rd9"}])", ""},
      {R"([{"ordId":"123abc"}])", ""},
      {R"([{"ordId":"-12345"}])", ""},
      {"[]", ""},
      {"null", ""},
      {"[{}]", ""},
      {R"(["12345"])", ""},
      {R"([{"ordId":""}])", ""},
      {R"([{"ordId":null}])", ""},
      {R"([{"ordId":"12\n34"}])", ""},
      {R"([{"ordId":"1.5"}])", ""},
      {R"([{"ordId":"12345 "}])", ""},
      {R"([{"ordId":true}])", ""},
      // An answer that names another client order id is not about this order.
      {R"([{"ordId":"12345","clOrdId":"zarnsellOTHER"}])", ""},
      {R"([{"ordId":"12345","clOrdId":7}])", ""},
      {R"([{"ordId":"12345","clOrdId":""}])", "12345"},
  };
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  for (const auto& c : cases) {
    server.answer({200, R"({"code":"0","msg":"","data":)" + c.data + "}", {}});
    const std::string id = client->market_sell_base("BTC-USDT", "0.5");
    if (c.id.empty()) {
      EXPECT_EQ(id.rfind("zarnsell", 0), 0u) << c.data;
      EXPECT_EQ(id.size(), 31u) << c.data;
    } else {
      EXPECT_EQ(id, c.id) << c.data;
    }
  }
  // A client order id is queried as clOrdId, an exchange order id as ordId.
  server.answer({200, R"({"code":"0","data":[{"state":"live"}]})", {}});
  client->order_details("BTC-USDT", "zarnbuy0123456789abcdef01234567");
  client->order_details("BTC-USDT", "zarnsell0123456789abcdef0123456");
  client->order_details("BTC-USDT", "680800019749904384");
  const auto targets = server.targets();
  ASSERT_GE(targets.size(), 3u);
  EXPECT_EQ(targets[targets.size() - 3], "/api/v5/trade/order?instId=BTC-USDT&clOrdId=zarnbuy0123456789abcdef01234567");
  EXPECT_EQ(targets[targets.size() - 2], "/api/v5/trade/order?instId=BTC-USDT&clOrdId=zarnsell0123456789abcdef0123456");
  EXPECT_EQ(targets[targets.size() - 1], "/api/v5/trade/order?instId=BTC-USDT&ordId=680800019749904384");
}

// A passphrase of digits has the form of an order id: echoed back, it would
// be shown, booked and stored as one. An id that holds a credential, in any
// letter case, is no id.
TEST(OrderAnswers, AnIdThatHoldsACredentialIsNoId) {
  struct Case {
    std::string passphrase, ord_id;
  };
  const std::vector<Case> cases = {
      {"48213377", "48213377"},
      {"48213377", "9948213377001"},
      {"4821337a", "4821337A"},
  };
  for (const Case& c : cases) {
    local_okx::Credentials credentials = test::test_credentials();
    credentials.passphrase = c.passphrase;
    test::CannedServer server;
    test::PrivateClient client(server.base_url(), credentials);
    server.answer({200, R"({"code":"0","msg":"","data":[{"ordId":")" + c.ord_id + R"("}]})", {}});
    const std::string id = client->market_buy_quote("BTC-USDT", 5.0);
    EXPECT_EQ(id.rfind("zarnbuy", 0), 0u) << c.ord_id << ": " << id;
    // In an order record the id, the state and the fee currency are left out.
    server.answer({200, R"({"code":"0","data":[{"ordId":")" + c.ord_id + R"(","state":")" + c.ord_id +
                            R"(","feeCcy":")" + c.ord_id + R"(","clOrdId":")" + id + R"(","accFillSz":"1"}]})",
                   {}});
    EXPECT_EQ(client->order_details("BTC-USDT", id).dump(), R"({"clOrdId":")" + id + R"(","accFillSz":"1"})")
        << c.ord_id;
  }
}

TEST(OrderAnswers, AnOrderQueryWithoutARecordFails) {
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  // A list with no entry, no list, and an entry that is not an object all count as no record, even
  // though the code reports success.
  for (const std::string& data : std::vector<std::string>{"[]", "null", R"(["live"])"}) {
    server.answer({200, R"({"code":"0","data":)" + data + "}", {}});
    EXPECT_EQ(error_of([&] { client->order_details("BTC-USDT", "42"); }), "Order 42 was not returned by OKX") << data;
  }
}

}  // namespace
}  // namespace zarner
