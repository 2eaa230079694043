// The live demo's run, as `scripts/demo live` makes it, against the built bot:
// the bundled market on its real-time clock and the demo's own settings, with
// the exchange refusing sizes as OKX does. Two layers are bought in whole lot
// steps, both are sold in whole steps of SOL-USDT's 0.000001, none is refused.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "live_bot.h"

namespace zarner {
namespace {

using test::count;

// The settings of scripts/demo.env as key and value.
std::map<std::string, std::string> demo_settings() {
  std::istringstream lines(test::read_file(std::string(ZARNER_SOURCE_DIR) + "/scripts/demo.env"));
  std::map<std::string, std::string> settings;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    settings[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return settings;
}

class DemoRun : public test::LiveBot {};

TEST_F(DemoRun, TheLiveDemoSellsSolInWholeStepsOfTheLotSize) {
  start_exchange(test::read_file(std::string(ZARNER_SOURCE_DIR) + "/tools/local-okx/scenarios/demo.json"));
  Settings settings = demo_settings();
  ASSERT_EQ(settings["ZARN_COINS"], "SOL-USDT");
  const local_okx::Credentials key = test::test_credentials();
  settings["OKX_BASE_URL"] = exchange().base_url();
  settings["OKX_API_KEY"] = key.key;
  settings["OKX_API_SECRET"] = key.secret;
  settings["OKX_API_PASSPHRASE"] = key.passphrase;
  settings["ZARN_DRY_RUN"] = "false";
  test::ChildProcess child(test::bot_process(home(), work(), settings, {{"ZARN_ACCOUNTANT_SNAPSHOT_SECONDS", "15"}}));
  const bool completed = child.wait_for_output("[RUN COMPLETE] ", 150);
  if (!completed) child.send_signal(SIGTERM);
  const test::ProcessResult r = child.wait(10);

  ASSERT_TRUE(completed) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "[VERIFIED BUY] SOL-USDT "), 2u) << r.out;
  EXPECT_EQ(count(r.out, "[VERIFIED SELL] SOL-USDT "), 2u) << r.out;
  // Every order the bot sent was taken: none refused for its size.
  const auto orders = exchange()->orders();
  EXPECT_EQ(orders.size(), order_posts().size());
  ASSERT_EQ(orders.size(), 4u);
  const std::regex whole_steps(R"(^[0-9]+(\.[0-9]{1,6})?$)");
  for (const auto& order : orders) {
    const std::string size = order["side"] == "sell" ? order["sz"] : order["accFillSz"];
    EXPECT_TRUE(std::regex_match(size, whole_steps)) << order.dump();
    EXPECT_EQ(order["state"], "filled") << order.dump();
  }
  // The lots, netted of the fee taken in the coin, carry more decimals than a step.
  for (const auto& row : rows("SELECT qty FROM zarn_trades WHERE side='BUY'", 1)) {
    EXPECT_FALSE(std::regex_match(row[0], whole_steps)) << row[0];
  }
  EXPECT_EQ(exchange().requests("/api/v5/public/instruments").size(), 1u);
}

}  // namespace
}  // namespace zarner
