// The API passphrase echoed back by the exchange where an order id, an order
// state and a fee currency belong, in any letter case, run by the built bot
// against the local exchange: the order is known by its client order id, its
// state is shown as unknown and the fee currency is unknown, so the passphrase
// reaches neither the console nor any file the bot writes, and the order is
// booked once when its real record is read.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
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

constexpr const char* kOrderPath = "/api/v5/trade/order";

class EchoedPassphrase : public test::LiveBot {
 protected:
  local_okx::Credentials credentials(const std::string& passphrase) const {
    local_okx::Credentials key = test::test_credentials();
    key.passphrase = passphrase;
    return key;
  }

  // Places `body` at the exchange as a signed request of the account, as the
  // exchange would have carried out the bot's own placement.
  void place_at_the_exchange(const std::string& body, const std::string& passphrase) {
    httplib::Client client("127.0.0.1", exchange().port());
    const test::HttpAnswer answer = test::http_call(
        client, "POST", kOrderPath, body, test::signed_headers("POST", kOrderPath, body, credentials(passphrase)));
    ASSERT_EQ(answer.status, 200) << answer.body << answer.error;
    ASSERT_EQ(answer.json.value("code", ""), "0") << answer.body;
  }

  static std::string answer_of(const nlohmann::ordered_json& record) {
    return nlohmann::ordered_json{{"code", "0"}, {"msg", ""}, {"data", {record}}}.dump();
  }

  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // The bot buys a layer; the placement is answered with the passphrase as its
  // ordId (and the exchange does not place it yet). Once the bot holds the
  // pair, the exchange carries the placement out, and its records are served
  // first with `held_echo` in place of their own fields (the pair stays held,
  // `held_line` on every scan), then with `booked_echo` (booked under
  // `booked_id`, "" for the client order id). The passphrase, in any letter
  // case, reaches neither the console nor any file the bot writes, and the
  // order is booked once.
  void run_with_echoes(const std::string& passphrase, const nlohmann::ordered_json& held_echo,
                       const std::string& held_line, const nlohmann::ordered_json& booked_echo,
                       const std::string& booked_id) {
    const Prices sol = with_oversold_history(repeat(98.0, 200));  // the first scan buys a layer of $5
    start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
    exchange()->set_credentials(credentials(passphrase));
    exchange()->script_answer("POST " + std::string(kOrderPath),
                              {200, answer_of({{"ordId", passphrase}, {"clOrdId", ""}, {"sCode", "0"}, {"sMsg", ""}}),
                               "application/json", 1});

    test::ChildProcess child(bot({{"OKX_API_PASSPHRASE", passphrase}}));
    ASSERT_TRUE(child.wait_for_count("[PENDING HELD] SOL-USDT order=", 2, 40)) << child.out();
    ASSERT_EQ(order_posts().size(), 1u) << child.out();
    const std::string body = order_posts().front().body;
    const std::string id = nlohmann::json::parse(body).value("clOrdId", "");
    ASSERT_TRUE(state("SOL-USDT:pending_order"));
    EXPECT_EQ(nlohmann::json::parse(*state("SOL-USDT:pending_order")).value("ord_id", ""), id)
        << "known by its client order id";

    // The bot is stopped while the answers change, so that no lookup of it
    // falls between two of them.
    child.send_signal(SIGSTOP);
    place_at_the_exchange(body, passphrase);
    ASSERT_EQ(exchange()->orders().size(), 1u);
    exchange()->override_order_records({held_echo, {}, 1000});
    child.send_signal(SIGCONT);
    const size_t before = test::count(child.out(), held_line);
    const bool held = child.wait_for_count(held_line, before + 2, 30);
    child.send_signal(SIGSTOP);
    exchange()->clear_faults();
    exchange()->override_order_records({booked_echo, {}, 1000});
    child.send_signal(SIGCONT);
    const std::string booked = booked_id.empty() ? id : booked_id;
    const bool verified = child.wait_for_output("[VERIFIED BUY] SOL-USDT order=" + booked + " ", 30);
    const bool next_scan = child.wait_for_output("  SKIP BUY SOL-USDT: waiting_level_touch", 30);
    child.send_signal(SIGTERM);
    const test::ProcessResult r = child.wait(10);
    ASSERT_TRUE(held && verified && next_scan) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.err;

    expect_in_order(r.out, {"[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=" + id + " reason=",
                            "[PENDING HELD] SOL-USDT order=" + id + " unknown to OKX so far",
                            "[PENDING HELD] SOL-USDT order=" + id + " " + held_line,
                            "[PENDING HELD] SOL-USDT order=" + id + " " + held_line,
                            "[VERIFIED BUY] SOL-USDT order=" + booked + " net_qty="});
    const size_t verified_at = r.out.find("[VERIFIED BUY]");
    EXPECT_EQ(r.out.substr(r.out.find('\n', verified_at) - 8, 8), " unknown") << "the fee's currency:\n" << r.out;
    EXPECT_EQ(lower(r.out).find(lower(passphrase)), std::string::npos) << r.out;
    EXPECT_EQ(lower(r.err).find(lower(passphrase)), std::string::npos) << r.err;

    // Booked once; the one placement the bot sent.
    EXPECT_EQ(order_posts().size(), 2u) << "the bot's placement and the exchange's carrying it out";
    EXPECT_EQ(client_order_ids(), (std::set<std::string>{id}));
    EXPECT_EQ(test::count(r.out, "[VERIFIED BUY]"), 1u) << r.out;
    EXPECT_EQ(rows("SELECT order_id, fee_ccy FROM accountant_executions", 2),
              (std::vector<std::vector<std::string>>{{booked, ""}}));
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
        EXPECT_EQ(lower(test::read_file(entry.path())).find(lower(passphrase)), std::string::npos) << entry.path();
      }
    }
    EXPECT_GE(files, 4u) << "the store, the ledger, the heartbeat and the accountant's files";
    EXPECT_NE(test::read_file(settings_file).find(passphrase), std::string::npos) << "the bot ran with it";
  }
};

// Letters and digits: a text that has the form of a currency code and of an
// order state, so no check of the form alone can keep it out. Echoed as the
// state, it is unknown; echoed upper-cased as the fee currency, it is unknown
// too, and the fill is booked under the exchange's own id.
TEST_F(EchoedPassphrase, ReachesNoLineAndNoFileAndTheOrderIsBookedOnce) {
  const std::string passphrase = "Passw0rd9Echo";
  run_with_echoes(passphrase,
                  {{"ordId", passphrase}, {"state", passphrase}, {"accFillSz", "0"}, {"avgPx", ""},
                   {"feeCcy", passphrase}},
                  "still unknown; no new order for the pair", {{"feeCcy", "PASSW0RD9ECHO"}}, "700000000000000001");
}

// Digits only: a text that has the form of an order id. Answered as the
// order id by the placement and by every record, it is no id: the order is
// known, shown, booked and stored by its client order id.
TEST_F(EchoedPassphrase, OfDigitsIsNoOrderIdInAnyLineOrFile) {
  const std::string passphrase = "48213377";
  run_with_echoes(passphrase, {{"ordId", passphrase}, {"state", "live"}}, "still live; no new order for the pair",
                  {{"ordId", passphrase}, {"feeCcy", passphrase}}, "");
}

}  // namespace
}  // namespace zarner
