// The lookup decides, never a guess: only a record of this very order counts;
// a cancellation whose record says nothing was filled, or 51603 (order does
// not exist) for a record older than the exchange could still act on a
// stalled placement, clears the record; a final
// record that agrees with the order is booked; anything else keeps the record
// and holds the pair, since a working or doubtful order must not be followed
// by another.
#include "strategy/pending_settlement.h"

#include <cstdint>
#include <exception>
#include <optional>

#include "common/answer_document.h"
#include "common/console.h"
#include "common/errors.h"
#include "common/settings.h"
#include "exchange/fill.h"
#include "exchange/fill_agreement.h"
#include "exchange/okx_client.h"
#include "ledger/pending_order.h"
#include "strategy/numeric_helpers.h"
#include "strategy/pending_lines.h"
#include "strategy/trade_execution.h"

namespace zarner {
namespace {

constexpr const char* kOrderDoesNotExist = "51603";

PendingOutcome hold(const std::string& symbol, const std::string& cl_ord_id, const std::string& why) {
  print_pending_held(symbol, cl_ord_id, why);
  return PendingOutcome::held;
}

PendingOutcome clear(const std::string& symbol, const std::string& cl_ord_id, const std::string& why) {
  clear_pending_with_line(symbol, cl_ord_id, why);
  return PendingOutcome::cleared;
}

std::string unchecked(const std::exception& e) { return std::string("could not be checked: ") + e.what(); }

// "Does not exist" is believed only of a record old enough: a placement that
// stalled (a bot killed while it waited, then started again at once) may still
// be carried out by the exchange. A record without its time counts as old.
PendingOutcome unknown_to_okx(const std::string& symbol, const PendingOrder& pending) {
  const std::int64_t age = seconds_since_iso(pending.written_at);
  if (age < kUnknownOrderBelievedSeconds) {
    return hold(symbol, pending.cl_ord_id,
                "unknown to OKX so far: an order sent " + std::to_string(age) +
                    " seconds ago may still be placed; looked up again until it is " +
                    std::to_string(kUnknownOrderBelievedSeconds) + " seconds old");
  }
  return clear(symbol, pending.cl_ord_id, "unknown to OKX: it was never placed");
}

}  // namespace

PendingOutcome settle_pending_order(OKXClient& client, const std::string& symbol) {
  if (settings().ZARN_DRY_RUN) return PendingOutcome::none;
  std::optional<PendingOrder> pending = read_pending_order(symbol);
  if (!pending) return PendingOutcome::none;
  // An order id that an earlier version kept from an answer echoing a
  // credential is no id: the order is known by its client order id.
  if (client.holds_credential(pending->ord_id)) pending->ord_id.clear();
  const std::string& cl_ord_id = pending->cl_ord_id;
  AnswerDocument record;
  try {
    record = client.order_details(symbol, cl_ord_id);
  } catch (const OkxApiError& e) {
    if (e.code() == kOrderDoesNotExist) return unknown_to_okx(symbol, *pending);
    return hold(symbol, cl_ord_id, unchecked(e));
  } catch (const std::exception& e) {
    return hold(symbol, cl_ord_id, unchecked(e));
  }
  // Only a record of this very order may clear or book it.
  if (const std::string other = record_disagreement(sent_order(symbol, *pending), record); !other.empty()) {
    return hold(symbol, cl_ord_id, "disagrees with the order sent: " + other);
  }
  // The one record read decides: a second query could see something else.
  std::optional<Fill> fill;
  try {
    fill = client.order_fill(cl_ord_id, record);
  } catch (const OrderUnfilled& e) {
    return clear(symbol, cl_ord_id, std::string("booked nothing: ") + e.what());
  } catch (const FillInDoubt& e) {
    return hold(symbol, cl_ord_id, std::string("could not be booked: ") + e.what());
  } catch (const std::exception& e) {
    return hold(symbol, cl_ord_id, unchecked(e));
  }
  if (!fill) return hold(symbol, cl_ord_id, "still " + shown_order_state(order_state(record)));
  return book_verified_fill(client, symbol, *pending, *fill) ? PendingOutcome::booked : PendingOutcome::held;
}

bool pending_order_allows_trade(OKXClient& client, const std::string& symbol) {
  const PendingOutcome outcome = settle_pending_order(client, symbol);
  return outcome == PendingOutcome::none || outcome == PendingOutcome::cleared;
}

void settle_pending_orders(OKXClient& client) {
  if (settings().ZARN_DRY_RUN) return;
  for (const std::string& symbol : settings().ZARN_COINS) {
    try {
      settle_pending_order(client, symbol);
    } catch (const std::exception& e) {
      console_line("[PENDING ERROR] " + symbol + ": " + e.what());
    }
  }
}

}  // namespace zarner
