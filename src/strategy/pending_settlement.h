// Settling a pair's pending order: an order recorded before it was sent but
// not yet booked (the fill wait gave up, an error, or the bot was stopped).
// Before the pair may trade again, and at start before the reconciliation,
// the order is looked up by its client order id and booked, cleared or kept.
#pragma once

#include <string>

namespace zarner {

class OKXClient;

enum class PendingOutcome {
  none,     // the pair has no pending order (or the bot runs in dry run)
  booked,   // it filled: recorded, booked and shown as a verified fill
  cleared,  // it ended without a fill, or OKX never received it
  held,     // still working, or it could not be checked: kept for later
};

// Looks the pair's pending order up and acts on the answer; the booked,
// cleared and held outcomes print their line. Dry run asks nothing. An error
// of the booking itself (the store, the accountant) passes to the caller.
PendingOutcome settle_pending_order(OKXClient& client, const std::string& symbol);

// The trade step's gate: settles first, and answers whether the pair may
// trade in this scan. A pair whose pending order was just booked has traded
// in this scan; one whose order is held sends no new order.
bool pending_order_allows_trade(OKXClient& client, const std::string& symbol);

// At start: settles each configured pair's pending order, printing a pair's
// error as "[PENDING ERROR] <pair>: <message>" and going on with the next.
void settle_pending_orders(OKXClient& client);

}  // namespace zarner
