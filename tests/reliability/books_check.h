// The books checked against the exchange after a crash or fault run: every
// filled order booked once in the ledger and once by the accountant, no order
// no decision asked for, the coin balance equal to the open lots, and every
// file the bot keeps whole and readable.
#pragma once

#include <string>
#include <vector>

#include "live_bot.h"

namespace zarner::test {

struct BooksFigures {
  int exchange_orders = 0;
  int filled_orders = 0;   // final with a fill: what must be booked
  int booked_trades = 0;   // BUY and SELL rows of the store
  int ledger_rows = 0;     // rows of the trade ledger file
  int ledger_missing = 0;  // bookings without their ledger row (a kill between commit and append)
  int pending_orders = 0;  // pending records left
  std::vector<std::string> problems;
};

// `allowed_missing_ledger_rows`: how many bookings may lack their ledger row
// (the number of kills that could have fallen between a commit and its append).
BooksFigures check_books(const LiveBot& bot, local_okx::Exchange& exchange, int allowed_missing_ledger_rows);

// How many of the exchange's orders have ended with something filled: the
// orders the books must hold, counted as check_books counts them.
int filled_order_count(local_okx::Exchange& exchange);

// Every problem on a line of its own, for a test's failure message.
std::string problems_text(const BooksFigures& figures);

}  // namespace zarner::test
