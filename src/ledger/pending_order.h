// The write-ahead record of a live order: before an order is sent, the pair's
// pending order (client order id, side, the decision's reason) is committed
// under the state key "<pair>:pending_order"; the booking that settles the
// order removes it in its own transaction. A record that is still there after
// a failure or a crash tells the next scan or start to look the order up
// instead of deciding afresh, so no order is sent twice and no fill is lost.
#pragma once

#include <optional>
#include <string>

#include "common/sqlite_db.h"

namespace zarner {

struct PendingOrder {
  std::string cl_ord_id;  // our client order id ("zarnbuy…" / "zarnsell…")
  std::string side;       // "buy" or "sell"
  std::string reason;     // the decision's reason
  std::string ord_id;     // the exchange's order id once the placement answered; "" before
  // The order's size text as sent (USDT for a buy, base coin for a sell), so
  // a fill can be checked against it; "" in a record of an earlier version.
  std::string size = "";
  // When the record was written (ISO time text); "" in a record of an earlier
  // version, which counts as old.
  std::string written_at = "";
  // The pair's price the order was decided at (a plain number text), so a
  // fill at a price no market gave is never booked; "" in a record of an
  // earlier version.
  std::string decision_price = "";

  bool operator==(const PendingOrder&) const = default;
};

// "<pair>:pending_order".
std::string pending_order_key(const std::string& symbol);

// Stores the record as compact JSON and commits; an empty `written_at` is
// stamped with the current time. Refuses (BookingError) when the pair already
// has one, since an unsettled order must never be forgotten, and a record
// that read_pending_order would refuse (a size of 0, say): the order is then
// not to be sent.
void write_pending_order(const std::string& symbol, const PendingOrder& order);

// Adds the exchange's order id to the pair's record of `cl_ord_id`; a record
// of another order, or none, is left alone.
void note_pending_order_id(const std::string& symbol, const std::string& cl_ord_id, const std::string& ord_id);

// The pair's record, or nothing. A stored text that is not such a record is a
// StoreError (it is kept, so the pair stays held until someone looks at it).
// An ord_id that is neither OKX's form nor one of our client order ids is
// taken as absent: the order is then known by its client order id.
std::optional<PendingOrder> read_pending_order(const std::string& symbol);

// True when the pair has a stored record, readable or not.
bool has_pending_order(const std::string& symbol);

// Removes the pair's record: on its own connection, or inside the caller's
// transaction.
void clear_pending_order(const std::string& symbol);
void clear_pending_order(SqliteDb& db, const std::string& symbol);

}  // namespace zarner
