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

// The size texts are checked first on their own, then in the bodies of real orders logged by the
// local exchange, where a buy is sized in the quote currency and a sell in the coin. Each order
// carries a client order id, generated or given by the caller, which is checked before anything is
// sent. The id returned is the exchange's own if the answer holds a usable one, otherwise the
// client order id, and order_details tells the two apart by their form. Placing an order also
// drops the balance snapshot, while a refused order leaves it.
TEST(OrderSizes, AreCutNeverRoundedUp) {
  struct Case {
    double value;
    std::string buy, sell;
  };
  // A buy size has exactly two decimals, a sell size at most eight with trailing zeros dropped:
  // 123.456789125 gives 123.45 and 123.45678912. The cut works on the shortest decimal text.
  // Multiplying instead would turn 0.29 into 28.999999999999996 hundredths and cut it to 0.28. An
  // amount below one step becomes zero, and 1e20 is written out without an exponent.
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
      {1e20, "100000000000000000000.00", "100000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buy_size_text(c.value), c.buy) << c.value;
    EXPECT_EQ(sell_size_text(c.value), c.sell) << c.value;
  }
  // These have no decimal text that could be sent, so they must throw.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_THROW(buy_size_text(bad), ExchangeError);
    EXPECT_THROW(sell_size_text(bad), ExchangeError);
  }
}

// The counterpart to the cut: sell_size_up gives the smallest multiple of 0.00000001 that is not
// below the quantity.
TEST(OrderSizes, AWholeLotRoundsUpToTheNextSizeStep) {
  struct Case {
    double qty, up;
  };
  // 0.0518153527 lies between 0.05181535 and 0.05181536 and goes to the upper one. Even the tiny
  // excess in 0.1 + 0.2 counts and costs a full step, giving 0.30000001.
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sell_size_up(c.qty), c.up) << c.qty;
    // A result below the quantity would leave a remainder of the lot unsold.
    EXPECT_GE(sell_size_up(c.qty), c.qty) << c.qty;
    // The raised size must survive the later cut: if its text fell a step short, rounding up would
    // have been for nothing.
    EXPECT_EQ(sell_size_text(sell_size_up(c.qty)), sell_size_text(c.up)) << c.qty;
  }
  EXPECT_THROW(sell_size_up(std::nan("")), ExchangeError);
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
  const std::string sell_id = client_->market_sell_base("ETH-USDT", 0.123456789999, "zarnsellcallerchose1");
  // Taken before the order_details calls below, which use the same path.
  const auto log = posts();
  ASSERT_EQ(log.size(), 2u);
  // The generated id is random, so it is read from the body and put into the expected text.
  // Comparing the bodies as text also fixes the order of the keys.
  const std::string buy_cl = AnswerDocument::parse(log[0].body)["clOrdId"];
  EXPECT_EQ(log[0].body, R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"12.34",)"
                         R"("tgtCcy":"quote_ccy","clOrdId":")" +
                             buy_cl + R"("})");
  EXPECT_EQ(log[1].body, R"({"instId":"ETH-USDT","tdMode":"cash","side":"sell","ordType":"market",)"
                         R"("sz":"0.12345678","tgtCcy":"base_ccy","clOrdId":"zarnsellcallerchose1"})");
  EXPECT_EQ(buy_cl.rfind("zarnbuy", 0), 0u);
  // The exchange's own order ids come back, and read the orders.
  for (const auto& id : {buy_id, sell_id}) {
    EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9]+$"))) << id;
    EXPECT_EQ(client_->order_details("ETH-USDT", id)["ordId"], id);
  }
  // The amounts are those sent, not those asked for: 12.34 USDT instead of 12.345, and 0.12345678
  // ETH sold. The factor 0.999 is the fee of 0.1 %, taken from the coins bought.
  EXPECT_NEAR(exchange_->balance("ETH"), 2.0 - 0.12345678 + 12.34 / exchange_->current_price("ETH-USDT") * 0.999,
              1e-12);
}

TEST_F(Orders, DropTheSnapshotOnlyAfterAPlacedOrder) {
  client_->available_balance("USDT");
  client_->market_buy_quote("ETH-USDT", 10.0);
  // 990 instead of the 1000 seen before shows that the order made the client ask again.
  EXPECT_EQ(client_->available_balance("USDT"), 990.0);
  EXPECT_EQ(balance_requests(), 2u);
  // Refused (more than the balance): the snapshot stays.
  const std::string error = error_of([&] { client_->market_buy_quote("ETH-USDT", 5000.0); });
  // Just the start is compared, because the rest of the message repeats the exchange's answer.
  EXPECT_EQ(error.rfind("OKX private API error: {'code': '1', ", 0), 0u) << error;
  EXPECT_NE(error.find("'sCode': '51008'"), std::string::npos) << error;
  EXPECT_EQ(client_->available_balance("USDT"), 990.0);
  // No third request: the refused order left the snapshot in use.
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

// The answer reports success, so an order may exist even when its id cannot be read. The client
// order id is then returned, which keeps the order within reach of order_details.
TEST(OrderAnswers, WithoutAUsableOrderIdGiveTheClientOrderIdWhichIsThenQueriedAsOne) {
  struct Case {
    std::string data;
    std::string id;  // "" for the client order id
  };
  // A usable order id is 1 to 64 digits, as text or as a number: 64 sevens are taken, 65 are not.
  // A trailing blank, a decimal point or a line break makes it unusable, and so does true.
  const std::vector<Case> cases = {
      {R"([{"ordId":"12345","sCode":"0"}])", "12345"},
      {R"([{"ordId":12345}])", "12345"},
      {"[" + std::string("{\"ordId\":\"") + std::string(64, '7') + "\"}]", std::string(64, '7')},
      {"[" + std::string("{\"ordId\":\"") + std::string(65, '7') + "\"}]", ""},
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
  };
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  for (const auto& c : cases) {
    server.answer({200, R"({"code":"0","msg":"","data":)" + c.data + "}", {}});
    const std::string id = client->market_sell_base("BTC-USDT", 0.5);
    if (c.id.empty()) {
      EXPECT_EQ(id.rfind("zarnsell", 0), 0u) << c.data;
      // No id was passed in, so the one returned is the generated one of 31 characters.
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
  // The orders placed in the loop are recorded as well, so the three queries are counted from the
  // end.
  const auto targets = server.targets();
  // Stops the test here if fewer were recorded, as the indexes below would then run before the
  // start.
  ASSERT_GE(targets.size(), 3u);
  EXPECT_EQ(targets[targets.size() - 3], "/api/v5/trade/order?instId=BTC-USDT&clOrdId=zarnbuy0123456789abcdef01234567");
  EXPECT_EQ(targets[targets.size() - 2], "/api/v5/trade/order?instId=BTC-USDT&clOrdId=zarnsell0123456789abcdef0123456");
  EXPECT_EQ(targets[targets.size() - 1], "/api/v5/trade/order?instId=BTC-USDT&ordId=680800019749904384");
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
