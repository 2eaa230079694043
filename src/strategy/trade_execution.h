// Trade execution: carries a granted decision out. In dry run the trade is
// taken as filled at the scan's price, with no fee, and booked under an
// invented order id. Live, the free balance is tested, the pair's pending
// order is recorded, the market order placed and its fill awaited; the fee is
// netted, the accountant stores the execution and the ledger books it.
#pragma once

#include <functional>
#include <string>

namespace zarner {

class OKXClient;
struct Fill;
struct Indicators;

// True when a buy was booked, false when the free quote balance was too small.
// Dry run: qty = amount_usdt / price. An amount (and, in dry run, a price) that
// is not a finite number above 0 fails before anything is printed.
bool execute_buy(OKXClient& client, const std::string& symbol, const Indicators& ind, const std::string& reason,
                 double amount_usdt);

// Sells `qty` of the base coin (the amount comes before the reason here); live,
// at most the free base balance.
void execute_sell(OKXClient& client, const std::string& symbol, const Indicators& ind, double qty,
                  const std::string& reason);

// Books the verified fill of the pair's live order `oid` (`side` "buy" or
// "sell"): the fee netted by its currency, the accountant's row, the ledger's
// booking that also clears the pending order, the balance snapshot dropped
// and the "[VERIFIED …]" line. A fill whose netted figures are not finite
// numbers above 0 can never be booked: its pending order is cleared and the
// invalid-net-values error raised. An error of the accountant does not stop
// the booking; it is raised after the verified line.
void book_verified_fill(OKXClient& client, const std::string& symbol, const std::string& side,
                        const std::string& oid, const std::string& reason, const Fill& fill);

// "dryrun-" and the first ten hex digits of a random version-4 UUID.
std::string dry_run_order_id();

// Replaces the maker of client order ids (OKXClient::new_client_order_id;
// nullptr restores it). For tests.
void set_client_order_id_maker_for_testing(std::function<std::string(const std::string& side)> maker);

}  // namespace zarner
