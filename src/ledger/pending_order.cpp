// The record is a small JSON object, {"cl_ord_id":…,"side":…,"reason":…,
// "sz":…,"written_at":…,"decision_price":…} and, once known, "ord_id"; it is
// read back strictly, since a guess about an order that may be live at the
// exchange is worse than holding the pair. Records of earlier versions lack
// "sz", "written_at" or "decision_price". One check serves the writer and the
// reader, so the bot never writes a record it would then refuse to read.
#include "ledger/pending_order.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/errors.h"
#include "common/parse_rules.h"
#include "exchange/order_body.h"
#include "ledger/store.h"

namespace zarner {
namespace {

using Json = nlohmann::ordered_json;

std::string record_text(const PendingOrder& order) {
  Json record = {{"cl_ord_id", order.cl_ord_id}, {"side", order.side}, {"reason", order.reason}};
  if (!order.size.empty()) record["sz"] = order.size;
  if (!order.written_at.empty()) record["written_at"] = order.written_at;
  if (!order.decision_price.empty()) record["decision_price"] = order.decision_price;
  if (!order.ord_id.empty()) record["ord_id"] = order.ord_id;
  return record.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string required_text(const Json& record, const char* name, const std::string& key) {
  const auto it = record.find(name);
  if (it == record.end() || !it->is_string()) {
    throw StoreError("unreadable pending order in " + key + ": no text \"" + name + "\"");
  }
  return it->get<std::string>();
}

bool has_control_character(const std::string& text) {
  // The loop variable must be unsigned: where char is signed, UTF-8 bytes from 0x80 up would be
  // negative, fall below 0x20 and make a reason containing "é" unreadable.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool is_number_above_zero(const std::string& text) {
  double value = 0.0;
  return try_parse_decimal(text, value) && std::isfinite(value) && value > 0.0;
}

// What makes the record unusable, or nothing. An absent size or decision
// price ("") belongs to a record of an earlier version.
const char* record_fault(const PendingOrder& order) {
  if (!is_plain_order_id(order.cl_ord_id, 32)) return "cl_ord_id is not 1 to 32 ASCII letters and digits";
  if (order.side != "buy" && order.side != "sell") return "side is neither buy nor sell";
  if (!order.size.empty() && !is_number_above_zero(order.size)) return "sz is not a number above 0";
  if (!order.decision_price.empty() && !is_number_above_zero(order.decision_price)) {
    return "decision_price is not a number above 0";
  }
  if (has_control_character(order.reason) || has_control_character(order.ord_id) ||
      has_control_character(order.written_at)) {
    return "a text holds a control character";
  }
  return nullptr;
}

// An order id is OKX's (digits) or our client order id (kept when the
// placement answer carried none); anything else is no id of this order.
bool is_usable_order_id(const std::string& id) {
  return id.empty() || is_okx_order_id(id) || (is_client_order_id(id) && is_plain_order_id(id, 32));
}

PendingOrder parse_record(const std::string& text, const std::string& key) {
  const Json record = Json::parse(text, nullptr, false);
  if (!record.is_object()) throw StoreError("unreadable pending order in " + key + ": not a JSON object");
  PendingOrder order;
  order.cl_ord_id = required_text(record, "cl_ord_id", key);
  order.side = required_text(record, "side", key);
  order.reason = required_text(record, "reason", key);
  if (record.contains("ord_id")) order.ord_id = required_text(record, "ord_id", key);
  if (record.contains("sz")) {
    order.size = required_text(record, "sz", key);
    if (order.size.empty()) throw StoreError("unreadable pending order in " + key + ": sz is not a number above 0");
  }
  if (record.contains("written_at")) order.written_at = required_text(record, "written_at", key);
  if (record.contains("decision_price")) order.decision_price = required_text(record, "decision_price", key);
  if (!is_usable_order_id(order.ord_id)) order.ord_id.clear();
  if (const char* fault = record_fault(order)) throw StoreError("unreadable pending order in " + key + ": " + fault);
  return order;
}

}  // namespace

std::string pending_order_key(const std::string& symbol) { return pair_key(symbol, "pending_order"); }

void write_pending_order(const std::string& symbol, const PendingOrder& order) {
  if (const char* fault = record_fault(order); fault != nullptr || !is_usable_order_id(order.ord_id)) {
    throw BookingError("the pending order of " + symbol + " is not written: " +
                       (fault != nullptr ? fault : "ord_id is no order id") + "; no order is sent");
  }
  const std::string key = pending_order_key(symbol);
  SqliteDb db = open_store();
  Transaction tx(db, Transaction::Kind::immediate);
  if (get_state(db, key)) {
    throw BookingError("a pending order of " + symbol + " is not settled yet; no new order is sent");
  }
  PendingOrder stamped = order;
  if (stamped.written_at.empty()) stamped.written_at = utc_now_iso();
  set_state(db, key, record_text(stamped));
  tx.commit();
}

void note_pending_order_id(const std::string& symbol, const std::string& cl_ord_id, const std::string& ord_id) {
  if (!is_usable_order_id(ord_id)) return;
  const std::string key = pending_order_key(symbol);
  SqliteDb db = open_store();
  Transaction tx(db, Transaction::Kind::immediate);
  const std::optional<std::string> text = get_state(db, key);
  if (!text) return;
  PendingOrder order = parse_record(*text, key);
  if (order.cl_ord_id != cl_ord_id) return;
  order.ord_id = ord_id;
  set_state(db, key, record_text(order));
  tx.commit();
}

std::optional<PendingOrder> read_pending_order(const std::string& symbol) {
  const std::string key = pending_order_key(symbol);
  const std::optional<std::string> text = get_state(key);
  if (!text) return std::nullopt;
  return parse_record(*text, key);
}

bool has_pending_order(const std::string& symbol) { return get_state(pending_order_key(symbol)).has_value(); }

void clear_pending_order(const std::string& symbol) { delete_state(pending_order_key(symbol)); }

void clear_pending_order(SqliteDb& db, const std::string& symbol) { delete_state(db, pending_order_key(symbol)); }

}  // namespace zarner
