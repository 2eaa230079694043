// Settling a pair's pending order: an order recorded before it was sent but
// not yet booked (the fill wait gave up, an error, or the bot was stopped).
// Before the pair may trade again, and at start before the reconciliation,
// the order is looked up by its client order id and booked, cleared or kept.
#pragma once

#include <cstdint>
#include <string>

namespace zarner {

class OKXClient;

// How old a pending order's record must be before "order does not exist" is
// believed: twice the client's 15-second stall limit and a margin, so that a
// placement the exchange sat on has been carried out or dropped by then.
inline constexpr std::int64_t kUnknownOrderBelievedSeconds = 2 * 15 + 30;

enum class PendingOutcome {
  none,     // the pair has no pending order (or the bot runs in dry run)
  booked,   // it filled: recorded, booked and shown as a verified fill
  cleared,  // canceled with nothing filled, or OKX never received it
  held,     // still working, doubtful, or it could not be checked: kept for later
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
