// Trade execution: carries a granted decision out. In dry run the trade is
// taken as filled at the scan's price, with no fee, and booked under an
// invented order id. Live, the free balance is tested, the pair's pending
// order is recorded, the market order placed and its fill awaited; the fee is
// netted, the accountant stores the execution and the ledger books it.
#pragma once

#include <functional>
#include <string>

#include "exchange/fill_agreement.h"

namespace zarner {

class OKXClient;
struct Fill;
struct Indicators;
struct PendingOrder;

// True when a buy was booked, false when the free quote balance was too small
// or the fill is held (see book_verified_fill).
// Dry run: qty = amount_usdt / price. An amount (and, in dry run, a price) that
// is not a finite number above 0 fails before anything is printed.
bool execute_buy(OKXClient& client, const std::string& symbol, const Indicators& ind, const std::string& reason,
                 double amount_usdt);

// Sells `qty` of the base coin (the amount comes before the reason here); live,
// at most the free base balance.
void execute_sell(OKXClient& client, const std::string& symbol, const Indicators& ind, double qty,
                  const std::string& reason);

// Books the verified fill of the pair's live order, as its pending record
// `order` describes it: the fee netted by its currency, the accountant's row,
// the ledger's booking that also clears the pending order, the balance
// snapshot dropped and the "[VERIFIED …]" line. The order id booked is the
// record's ordId, else the one the placement answered, else the client order
// id. A fill that disagrees with the order sent, or whose netted figures are
// not finite numbers above 0, is not booked: a "[PENDING HELD]" line, the
// pending order kept, false returned. An order id already booked for the pair
// is refused with BookingError and the pending order kept. An error of the
// accountant or of the trade ledger's line does not stop the booking; it is
// raised after the verified line (both together when both failed).
bool book_verified_fill(OKXClient& client, const std::string& symbol, const PendingOrder& order, const Fill& fill);

// The pair's live order as its pending record describes it: what its records
// and its fill are checked against.
SentOrder sent_order(const std::string& symbol, const PendingOrder& order);

// "dryrun-" and the first ten hex digits of a random version-4 UUID.
std::string dry_run_order_id();

// Replaces the maker of client order ids (OKXClient::new_client_order_id;
// nullptr restores it). For tests.
void set_client_order_id_maker_for_testing(std::function<std::string(const std::string& side)> maker);

}  // namespace zarner
