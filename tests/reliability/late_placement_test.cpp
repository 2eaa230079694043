// An order placement that the exchange carries out only after the bot gave up
// waiting for its answer: the bot must not take the lookup that came first for
// proof that the order was never placed, and must never send it a second time.
#include <gtest/gtest.h>

#include "books_check.h"
#include "live_bot.h"

namespace zarner::test {
namespace {

TEST(LatePlacement, AnOrderCarriedOutAfterTheStallLimitIsBookedOnceAndNeverSentTwice) {
  LocalExchange exchange(swinging_scenario(200));
  LiveBot bot(exchange, test_credentials());
  // The exchange sits on the first placement for longer than the client's
  // 15-second stall limit, then places it.
  exchange->script_fault("POST /api/v5/trade/order", {local_okx::FaultKind::slow, 1, 16000});
  const ProcessResult run = run_scans(bot.spec(), 40, 120);
  EXPECT_EQ(run.exit_code, 0);
  const BooksFigures books = check_books(bot, exchange.exchange(), 0);
  EXPECT_TRUE(books.problems.empty()) << problems_text(books) << run.out.substr(0, 6000);
  EXPECT_GE(books.filled_orders, 2);
}

}  // namespace
}  // namespace zarner::test
