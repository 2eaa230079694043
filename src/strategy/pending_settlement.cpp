// The lookup decides, never a guess: 51603 (order does not exist) means the
// order never reached OKX; a final state means its fill is booked or it ended
// without one; anything else keeps the record and holds the pair, since a
// working or unknown order must not be followed by a second one.
#include "strategy/pending_settlement.h"

#include <exception>
#include <optional>

#include "common/answer_document.h"
#include "common/console.h"
#include "common/errors.h"
#include "common/settings.h"
#include "exchange/fill.h"
#include "exchange/okx_client.h"
#include "ledger/pending_order.h"
#include "strategy/order_text.h"
#include "strategy/trade_execution.h"

namespace zarner {
namespace {

constexpr const char* kOrderDoesNotExist = "51603";

// A field of the order record as text: "" when absent or null.
std::string record_text(const AnswerDocument& record, const char* key) {
  if (!record.is_object()) return "";
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

PendingOutcome hold(const std::string& symbol, const std::string& cl_ord_id, const std::string& why) {
  console_line("[PENDING HELD] " + symbol + " order=" + cl_ord_id + " " + why +
               "; no new order for the pair until it is settled");
  return PendingOutcome::held;
}

PendingOutcome clear(const std::string& symbol, const std::string& cl_ord_id, const std::string& why) {
  clear_pending_order(symbol);
  console_line("[PENDING CLEARED] " + symbol + " order=" + cl_ord_id + " " + why);
  return PendingOutcome::cleared;
}

std::string unchecked(const std::exception& e) { return std::string("could not be checked: ") + e.what(); }

}  // namespace

PendingOutcome settle_pending_order(OKXClient& client, const std::string& symbol) {
  if (settings().ZARN_DRY_RUN) return PendingOutcome::none;
  const std::optional<PendingOrder> pending = read_pending_order(symbol);
  if (!pending) return PendingOutcome::none;
  const std::string& cl_ord_id = pending->cl_ord_id;
  AnswerDocument record;
  try {
    record = client.order_details(symbol, cl_ord_id);
  } catch (const OkxApiError& e) {
    if (e.code() == kOrderDoesNotExist) return clear(symbol, cl_ord_id, "unknown to OKX: it was never placed");
    return hold(symbol, cl_ord_id, unchecked(e));
  } catch (const std::exception& e) {
    return hold(symbol, cl_ord_id, unchecked(e));
  }
  // The one record read decides: a second query could see something else.
  std::optional<Fill> fill;
  try {
    fill = client.order_fill(cl_ord_id, record);
  } catch (const OrderError& e) {
    return clear(symbol, cl_ord_id, std::string("booked nothing: ") + e.what());
  } catch (const std::exception& e) {
    return hold(symbol, cl_ord_id, unchecked(e));
  }
  if (!fill) return hold(symbol, cl_ord_id, "still " + shown_order_state(record_text(record, "state")));
  const std::string ord_id = pending->ord_id.empty() ? record_text(record, "ordId") : pending->ord_id;
  book_verified_fill(client, symbol, pending->side, booked_order_id(ord_id, cl_ord_id), pending->reason, *fill);
  return PendingOutcome::booked;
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
