// The API passphrase echoed back by the exchange where an order id, an order
// state and a fee currency belong, run by the built bot against the local
// exchange: the order is known by its client order id, its state is shown as
// unknown and the fee currency is unknown, so the passphrase reaches neither
// the console nor any file the bot writes, and the order is booked once when
// its real record is read.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "live_bot.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;
using test::calm_btc;
using test::Prices;
using test::repeat;
using test::with_oversold_history;

// Letters and digits only: a text that has the form of a currency code and of
// an order state, so no check of the form alone can keep it out.
constexpr const char* kPassphrase = "Passw0rd9Echo";
constexpr const char* kOrderPath = "/api/v5/trade/order";

class EchoedPassphrase : public test::LiveBot {
 protected:
  local_okx::Credentials credentials() const {
    local_okx::Credentials key = test::test_credentials();
    key.passphrase = kPassphrase;
    return key;
  }

  // Places `body` at the exchange as a signed request of the account, as the
  // exchange would have carried out the bot's own placement.
  void place_at_the_exchange(const std::string& body) {
    httplib::Client client("127.0.0.1", exchange().port());
    const test::HttpAnswer answer =
        test::http_call(client, "POST", kOrderPath, body, test::signed_headers("POST", kOrderPath, body, credentials()));
    ASSERT_EQ(answer.status, 200) << answer.body << answer.error;
    ASSERT_EQ(answer.json.value("code", ""), "0") << answer.body;
  }

  static std::string answer_of(const nlohmann::ordered_json& record) {
    return nlohmann::ordered_json{{"code", "0"}, {"msg", ""}, {"data", {record}}}.dump();
  }
};

TEST_F(EchoedPassphrase, ReachesNoLineAndNoFileAndTheOrderIsBookedOnce) {
  const Prices sol = with_oversold_history(repeat(98.0, 200));  // the first scan buys a layer of $5
  start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
  exchange()->set_credentials(credentials());
  // The placement is answered with the passphrase as its ordId (and the
  // exchange does not place it yet); every lookup answers it as the state and
  // the fee currency, through the fill wait and the scans after it.
  exchange()->script_answer(
      "POST " + std::string(kOrderPath),
      {200, answer_of({{"ordId", kPassphrase}, {"clOrdId", ""}, {"sCode", "0"}, {"sMsg", ""}}), "application/json", 1});
  exchange()->script_answer("GET " + std::string(kOrderPath),
                            {200,
                             answer_of({{"instId", "SOL-USDT"},
                                        {"ordId", kPassphrase},
                                        {"side", "buy"},
                                        {"state", kPassphrase},
                                        {"accFillSz", "0"},
                                        {"avgPx", ""},
                                        {"feeCcy", kPassphrase}}),
                             "application/json", 1000});

  test::ChildProcess child(bot({{"OKX_API_PASSPHRASE", kPassphrase}}));
  const bool held = child.wait_for_count("[PENDING HELD] SOL-USDT order=", 2, 40);
  ASSERT_TRUE(held) << child.out();
  ASSERT_EQ(order_posts().size(), 1u) << child.out();
  const std::string body = order_posts().front().body;
  const std::string id = nlohmann::json::parse(body).value("clOrdId", "");
  ASSERT_TRUE(state("SOL-USDT:pending_order"));
  EXPECT_EQ(nlohmann::json::parse(*state("SOL-USDT:pending_order")).value("ord_id", ""), id)
      << "known by its client order id";

  // The exchange carries the placement out; its record, read with the
  // passphrase as the fee currency, is booked. The bot is stopped meanwhile,
  // so that no lookup of it falls between the two canned answers.
  child.send_signal(SIGSTOP);
  place_at_the_exchange(body);
  ASSERT_EQ(exchange()->orders().size(), 1u);
  nlohmann::ordered_json record = exchange()->orders()[0];
  record["feeCcy"] = kPassphrase;
  exchange()->clear_faults();
  exchange()->script_answer("GET " + std::string(kOrderPath), {200, answer_of(record), "application/json", 1000});
  child.send_signal(SIGCONT);
  const bool booked = child.wait_for_output("[VERIFIED BUY] SOL-USDT order=700000000000000001 ", 30);
  const bool next_scan = child.wait_for_output("  SKIP BUY SOL-USDT: waiting_level_touch", 30);
  child.send_signal(SIGTERM);
  const test::ProcessResult r = child.wait(10);
  ASSERT_TRUE(booked && next_scan) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.err;

  expect_in_order(r.out, {"[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=" + id + " reason=",
                          "[ERROR] SOL-USDT: Timed out waiting for order " + id + "; last_state=unknown\n",
                          "[PENDING HELD] SOL-USDT order=" + id + " still unknown; no new order for the pair",
                          "[PENDING HELD] SOL-USDT order=" + id + " still unknown; no new order for the pair",
                          "[VERIFIED BUY] SOL-USDT order=700000000000000001 net_qty="});
  const size_t verified = r.out.find("[VERIFIED BUY]");
  EXPECT_EQ(r.out.substr(r.out.find('\n', verified) - 8, 8), " unknown") << "the fee's currency:\n" << r.out;
  EXPECT_EQ(r.out.find(kPassphrase), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(kPassphrase), std::string::npos) << r.err;

  // Booked once, under the exchange's id; the one placement the bot sent.
  EXPECT_EQ(order_posts().size(), 2u) << "the bot's placement and the exchange's carrying it out";
  EXPECT_EQ(client_order_ids(), (std::set<std::string>{id}));
  EXPECT_EQ(test::count(r.out, "[VERIFIED BUY]"), 1u) << r.out;
  EXPECT_EQ(rows("SELECT order_id, fee_ccy FROM accountant_executions", 2),
            (std::vector<std::vector<std::string>>{{"700000000000000001", ""}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots WHERE status='OPEN'"), 1);
  EXPECT_FALSE(state("SOL-USDT:pending_order"));

  // Every file the bot wrote, byte for byte (the store's pages included). The
  // settings file holds the passphrase by design.
  const fs::path settings_file = home() / ".zarner" / ".env";
  size_t files = 0;
  for (const fs::path& root : {work(), home()}) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path() == settings_file) continue;
      ++files;
      EXPECT_EQ(test::read_file(entry.path()).find(kPassphrase), std::string::npos) << entry.path();
    }
  }
  EXPECT_GE(files, 4u) << "the store, the ledger, the heartbeat and the accountant's files";
  EXPECT_NE(test::read_file(settings_file).find(kPassphrase), std::string::npos) << "the bot ran with it";
}

}  // namespace
}  // namespace zarner
