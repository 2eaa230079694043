// The balance snapshot: one signed account-balance request shared by every
// balance question while it is young, and the free balance, total balance and
// equity read from it. Only a well-formed account answer becomes a snapshot,
// and a figure that is no finite number never comes out.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/errors.h"
#include "common/settings.h"
#include "exchange/answer_fields.h"
#include "exchange/display_text.h"
#include "exchange/okx_client.h"
#include "exchange/order_body.h"
#include "exchange/peer_text.h"

namespace zarner {
namespace {

template <std::size_t N>
using FieldOrder = std::array<const char*, N>;

constexpr FieldOrder<3> kAvailableOrder = {"availBal", "availEq", "cashBal"};
// A total is what the account holds of the coin, frozen amounts included:
// the free amount alone (availBal) is no total, and taken as one it would
// trim a lot whose coins are only frozen by an order.
constexpr FieldOrder<2> kTotalOrder = {"cashBal", "eq"};

// "a, b or c".
template <std::size_t N>
std::string field_names(const FieldOrder<N>& order) {
  std::string names;
  for (std::size_t i = 0; i < N; ++i) names += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + order[i];
  return names;
}

// A document, map or list as it is shown in an error: redacted first, so that
// an echoed secret is found before the display's quoting can change its form.
std::string shown(const AnswerDocument& value, const Secrets& secrets) {
  return quoted_body(display_text(redact_document(value, secrets)));
}

bool is_list_of_objects(const AnswerDocument* value) {
  return value != nullptr && value->is_array() &&
         std::all_of(value->begin(), value->end(), [](const AnswerDocument& item) { return item.is_object(); });
}

// An answer is an account only when "data" is a non-empty list whose first
// row is a map with a "details" list of maps (OKX sends that one row).
// Anything else would read as holding nothing and close lots whose coins are
// still held, so it fails the request.
void require_account(const AnswerDocument& document, const Secrets& secrets) {
  const AnswerDocument* rows = data_list(document);
  if (rows == nullptr || !is_list_of_objects(field_of(rows->front(), "details"))) {
    throw ExchangeError("OKX balance answer holds no account: " + shown(document, secrets));
  }
}

// A currency code as OKX writes one: 1 to 32 ASCII letters and digits, the
// rule an order id of either kind follows too.
bool is_coin_code(const AnswerDocument* value) {
  return value != nullptr && value->is_string() && is_plain_order_id(value->get_ref<const std::string&>(), 32);
}

// The one detail of the wanted currency (compared in upper case), or nothing:
// OKX leaves out the currencies an account holds none of. Every row that has
// a list of details is looked at. An answer that lists the currency twice
// says two things about it, and a detail whose currency does not read as a
// code may be the currency: either fails, since read as one or as none it
// could close or trim lots whose coins are still held.
const AnswerDocument* find_detail(const AnswerDocument& document, const std::string& wanted,
                                  const std::string& shown_ccy, const Secrets& secrets) {
  const AnswerDocument* found = nullptr;
  for (const AnswerDocument& row : *data_list(document)) {
    const AnswerDocument* details = field_of(row, "details");
    if (details == nullptr || !details->is_array()) continue;  // no account row
    for (const AnswerDocument& detail : *details) {
      if (!is_coin_code(field_of(detail, "ccy"))) {
        throw ExchangeError("OKX balance answer has a detail whose currency is no code, so it may be " + shown_ccy +
                            ": " + shown(detail, secrets));
      }
      if (upper_ascii(field_text(field_of(detail, "ccy"))) != wanted) continue;
      if (found != nullptr) throw ExchangeError("OKX balance answer lists " + shown_ccy + " more than once");
      found = &detail;
    }
  }
  return found;
}

// A present balance field as a finite number; anything else is a conversion error.
double balance_figure(const AnswerDocument& value, const char* name, const std::string& ccy, const Secrets& secrets) {
  const std::optional<double> figure = decimal_field(value);
  if (!figure || !std::isfinite(*figure)) {
    throw ExchangeError("OKX balance of " + ccy + " has a bad " + name + ": " +
                        display_text(redact_document(value, secrets)));
  }
  return *figure;
}

[[noreturn]] void negative_balance(const AnswerDocument& value, const char* name, const std::string& ccy,
                                   const Secrets& secrets) {
  throw ExchangeError("OKX balance of " + ccy + " has a negative " + name + ": " +
                      display_text(redact_document(value, secrets)));
}

// A cashBal or eq of the currency read that is below 0 fails: no spot
// holding is less than nothing, and read as none it would close lots whose
// coins are still held. Another currency's figures (a margin account's debt
// in another coin) are not looked at.
void require_no_negative_balance(const AnswerDocument& detail, const std::string& ccy, const Secrets& secrets) {
  for (const char* name : {"cashBal", "eq"}) {
    const AnswerDocument* value = field_of(detail, name);
    if (is_missing_balance_field(value)) continue;
    const std::optional<double> figure = decimal_field(*value);
    if (figure && *figure < 0.0) negative_balance(*value, name, ccy, secrets);
  }
}

// The first present field of the currency's detail in the given order, read
// as a number; 0.0 when the currency is not held. A field that is the number
// 0 falls through to the next one, yet still says 0; a detail of the
// currency without any readable figure fails.
template <std::size_t N>
double lookup_balance(const AnswerDocument& document, const std::string& ccy, const FieldOrder<N>& order,
                      const Secrets& secrets) {
  const std::string wanted = upper_ascii(ccy);
  const std::string shown_ccy = one_line(redact(wanted, secrets), 32);
  const AnswerDocument* detail = find_detail(document, wanted, shown_ccy, secrets);
  if (detail == nullptr) return 0.0;
  require_no_negative_balance(*detail, shown_ccy, secrets);
  bool says_zero = false;
  for (const char* name : order) {
    const AnswerDocument* value = field_of(*detail, name);
    if (!is_missing_balance_field(value)) {
      const double figure = balance_figure(*value, name, shown_ccy, secrets);
      if (figure < 0.0) negative_balance(*value, name, shown_ccy, secrets);
      return figure;
    }
    says_zero = says_zero || (value != nullptr && value->is_number());
  }
  if (says_zero) return 0.0;
  throw ExchangeError("OKX balance of " + shown_ccy + " has no readable " + field_names(order) + ": " +
                      shown(*detail, secrets));
}

}  // namespace

const AnswerDocument& OKXClient::_account_balance_data(bool force_refresh) {
  const double now = monotonic_();
  const bool fresh =
      _balance_cache_data.has_value() && now - _balance_cache_time < settings().OKX_BALANCE_CACHE_SECONDS;
  if (force_refresh || !fresh) {
    AnswerDocument document = private_request("GET", "/api/v5/account/balance");
    require_account(document, answer_secrets());
    _balance_cache_data = std::move(document);
    _balance_cache_time = now;  // the age counts from before the request
  }
  return *_balance_cache_data;
}

// The document is fetched first, so that its own request's signature is among
// the secrets its error texts are searched for.
double OKXClient::available_balance(const std::string& ccy, bool force_refresh) {
  const AnswerDocument& document = _account_balance_data(force_refresh);
  return lookup_balance(document, ccy, kAvailableOrder, answer_secrets());
}

double OKXClient::total_balance(const std::string& ccy, bool force_refresh) {
  const AnswerDocument& document = _account_balance_data(force_refresh);
  return lookup_balance(document, ccy, kTotalOrder, answer_secrets());
}

double OKXClient::total_equity_usdt(bool force_refresh) {
  const AnswerDocument& document = _account_balance_data(force_refresh);
  double total = 0.0;
  for (const AnswerDocument& row : *data_list(document)) {
    const AnswerDocument* equity = field_of(row, "totalEq");  // nothing for a row that is no map
    if (is_missing_balance_field(equity)) continue;  // counts as 0.0, which never raises the total
    const std::optional<double> figure = decimal_field(*equity);
    if (!figure || !std::isfinite(*figure)) continue;  // a bad row is skipped
    total = std::max(total, *figure);
  }
  return total;
}

}  // namespace zarner
