// Market orders and their verified fills: placing an order so that a lost
// answer never leads to a second order, reading an order back, and polling it
// until it is final (with one last look when the deadline passes).
#include <algorithm>
#include <exception>

#include "common/crash_point.h"
#include "common/errors.h"
#include "common/uuid.h"
#include "exchange/answer_fields.h"
#include "exchange/fill_agreement.h"
#include "exchange/okx_client.h"
#include "exchange/order_body.h"
#include "exchange/peer_text.h"

namespace zarner {
namespace {

constexpr const char* kOrderPath = "/api/v5/trade/order";
constexpr std::size_t kLongestClientOrderId = 32;
constexpr const char* kOrderDoesNotExist = "51603";
// A failed attempt that took longer than this may have sat in the exchange's
// queue, which can still carry it out after the client gave up.
constexpr double kSlowFailureSeconds = 1.0;
constexpr const char* kClientOrderIdRule =
    "OKX client order id must start with zarnbuy or zarnsell and be at most 32 ASCII letters and digits: ";

// A placement refused for its size: not a multiple of the lot size, or below
// the minimum order size.
bool is_size_refusal(const OkxApiError& e) {
  for (const char* code : {"51121", "51020"}) {
    if (e.code() == code || e.s_code() == code) return true;
  }
  return false;
}

// Digits with at most one point between them: the only form a sale's size is sent in.
bool is_sale_size(const std::string& size) {
  const std::size_t point = size.find('.');
  const std::string digits = point == std::string::npos ? size : size.substr(0, point) + size.substr(point + 1);
  if (digits.empty() || point == 0 || point + 1 == size.size()) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return digits.find_first_not_of('0') != std::string::npos;
}

// The fields of an order record that name the order or its state and
// currency. One that holds a credential (an echo of the request, in any letter
// case) is no id, state or currency: it is taken out before anything reads it.
constexpr const char* kNamingFields[] = {"ordId", "clOrdId", "instId", "side", "state", "feeCcy"};

AnswerDocument without_echoed_names(AnswerDocument record, const Secrets& secrets) {
  for (const char* name : kNamingFields) {
    const AnswerDocument* value = field_of(record, name);
    if (value != nullptr && holds_secret(field_text(value), secrets)) record.erase(name);
  }
  return record;
}

// True when an answer's element names a client order id other than ours
// (OKX answers "" for an order placed without one).
bool names_another_order(const AnswerDocument& element, const std::string& cl_ord_id) {
  const AnswerDocument* named = field_of(element, "clOrdId");
  if (named == nullptr) return false;
  if (!named->is_string()) return true;
  const std::string& text = named->get_ref<const std::string&>();
  return !text.empty() && text != cl_ord_id;
}

// The order id of a placement answer (or of the order record a lookup found):
// the first data element's ordId when it has OKX's form and the element names
// no other client order id, else the client order id.
std::string placed_order_id(const AnswerDocument& answer, const std::string& cl_ord_id, const Secrets& secrets) {
  const AnswerDocument* data = data_list(answer);
  if (data == nullptr) return cl_ord_id;
  const AnswerDocument element = without_echoed_names(data->front(), secrets);
  if (names_another_order(element, cl_ord_id)) return cl_ord_id;  // its order id is not ours
  const AnswerDocument* ord_id = field_of(element, "ordId");
  const std::string id =
      ord_id != nullptr && (ord_id->is_string() || ord_id->is_number_integer()) ? field_text(ord_id) : std::string();
  return is_okx_order_id(id) ? id : cl_ord_id;
}

}  // namespace

std::string OKXClient::new_client_order_id(const std::string& side) {
  std::string prefix;
  std::size_t digits = 0;
  if (side == "buy") {
    prefix = "zarnbuy";
    digits = 24;
  } else if (side == "sell") {
    prefix = "zarnsell";
    digits = 23;
  } else {
    throw ExchangeError("OKX order side must be buy or sell, not " + one_line(side));
  }
  std::string hex = uuid4();
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  return (prefix + hex.substr(0, digits)).substr(0, kLongestClientOrderId);
}

std::string OKXClient::market_buy_quote(const std::string& inst_id, double quote_usdt, const std::string& cl_ord_id) {
  return place_market_order(inst_id, "buy", buy_size_text(quote_usdt), "quote_ccy",
                            cl_ord_id.empty() ? new_client_order_id("buy") : cl_ord_id);
}

std::string OKXClient::market_sell_base(const std::string& inst_id, const std::string& base_size,
                                        const std::string& cl_ord_id) {
  if (!is_sale_size(base_size)) {
    throw ExchangeError("OKX sale size must be a decimal number above 0: " + one_line(base_size, 40));
  }
  return place_market_order(inst_id, "sell", base_size, "base_ccy",
                            cl_ord_id.empty() ? new_client_order_id("sell") : cl_ord_id);
}

std::string OKXClient::place_market_order(const std::string& inst_id, const std::string& side, const std::string& size,
                                          const std::string& target_ccy, const std::string& cl_ord_id) {
  // Our prefix keeps the id queryable as a client order id when an answer
  // carries no usable order id and this id is returned in its place.
  if (!is_plain_order_id(cl_ord_id, kLongestClientOrderId) || !is_client_order_id(cl_ord_id)) {
    throw ExchangeError(std::string(kClientOrderIdRule) + one_line(cl_ord_id));
  }
  const AnswerDocument body = market_order_body(inst_id, side, size, target_ccy, cl_ord_id);
  // A transport failure may come after the exchange took the order, and a
  // client order id is unique there only among working orders: before any
  // re-send, look the order up by its client order id.
  const auto find_order = [&]() -> std::optional<AnswerDocument> {
    AnswerDocument found;
    try {
      found = signed_get_once(kOrderPath, QueryMap{{"instId", inst_id}, {"clOrdId", cl_ord_id}});
    } catch (const OkxApiError& e) {
      if (e.code() == kOrderDoesNotExist) return std::nullopt;
      throw;
    }
    const AnswerDocument* data = data_list(found);
    if (data == nullptr) {
      throw OrderError("Order " + cl_ord_id + " could not be looked up: OKX returned no record");
    }
    // Only a record of this very order says it was taken; any other one
    // tells nothing, and the order is looked up again before any re-send.
    const std::string other =
        record_disagreement(SentOrder{inst_id, side, cl_ord_id, "", "", 0.0},
                            without_echoed_names(data->front(), answer_secrets()));
    if (!other.empty()) throw OrderError("Order " + cl_ord_id + " could not be looked up: " + other);
    return found;
  };
  // "Does not exist" right after a slow failure proves nothing: the exchange
  // may still be holding the request. It is believed (and the order re-sent)
  // only when a second look, as long again after the first, says the same.
  const ResendCheck look_up = [&](double failed_attempt_seconds) -> std::optional<AnswerDocument> {
    std::optional<AnswerDocument> found = find_order();
    if (!found && failed_attempt_seconds > kSlowFailureSeconds) {
      sleep_(failed_attempt_seconds);
      found = find_order();
    }
    return found;
  };
  AnswerDocument answer;
  try {
    answer = private_request("POST", kOrderPath, std::nullopt, body, look_up);
  } catch (const OkxApiError& e) {
    // Refused for its size: the pair's rules may have changed since they were read.
    if (is_size_refusal(e)) lot_rules_.erase(inst_id);
    throw;
  }
  invalidate_balance_cache();
  return placed_order_id(answer, cl_ord_id, answer_secrets());
}

AnswerDocument OKXClient::order_details(const std::string& inst_id, const std::string& ord_id) {
  const char* id_key = is_client_order_id(ord_id) ? "clOrdId" : "ordId";
  const AnswerDocument answer = private_request("GET", kOrderPath, QueryMap{{"instId", inst_id}, {id_key, ord_id}});
  const AnswerDocument* data = data_list(answer);
  if (data == nullptr || !data->front().is_object()) {
    throw OrderError("Order " + one_line(ord_id) + " was not returned by OKX");
  }
  return without_echoed_names(data->front(), answer_secrets());
}

bool OKXClient::holds_credential(const std::string& text) const { return holds_secret(text, answer_secrets()); }

std::optional<Fill> OKXClient::order_fill(const std::string& ord_id, const AnswerDocument& record) const {
  return fill_from_record(ord_id, record, answer_secrets());
}

std::optional<Fill> OKXClient::poll_fill(const std::string& ord_id, const AnswerDocument& record,
                                         const SentOrder* ours, std::exception_ptr& doubt) const {
  try {
    if (ours != nullptr) {
      if (const std::string other = record_disagreement(*ours, record); !other.empty()) throw RecordDisagrees(other);
    }
    std::optional<Fill> fill = order_fill(ord_id, record);
    doubt = nullptr;
    return fill;
  } catch (const FillInDoubt&) {
    doubt = std::current_exception();
    return std::nullopt;
  }
}

Fill OKXClient::wait_for_order_fill(const std::string& inst_id, const std::string& ord_id, double timeout_seconds,
                                    double poll_seconds, const SentOrder* ours) {
  const double deadline = monotonic_() + timeout_seconds;
  std::optional<AnswerDocument> last_record;
  // A final record without usable figures, or a record of another order, is
  // looked at again until the deadline: the exchange may not have filled in
  // the fill's figures yet, or may answer with the right record next time.
  std::exception_ptr doubt;
  while (monotonic_() < deadline) {
    last_record = order_details(inst_id, ord_id);
    if (std::optional<Fill> fill = poll_fill(ord_id, *last_record, ours, doubt)) return std::move(*fill);
    crash_point(crash_points::kFillWait);
    sleep_(poll_seconds);
  }
  // The order may have become final during the last sleep: one last look.
  if (last_record) {
    last_record = order_details(inst_id, ord_id);
    if (std::optional<Fill> fill = poll_fill(ord_id, *last_record, ours, doubt)) return std::move(*fill);
  }
  if (doubt) std::rethrow_exception(doubt);
  // Only one of OKX's states is shown; any other text of the peer is "unknown".
  const std::string last_state = last_record ? order_state(*last_record) : "";
  throw OrderTimeout("Timed out waiting for order " + one_line(ord_id) + "; last_state=" +
                     shown_order_state(last_state));
}

}  // namespace zarner
