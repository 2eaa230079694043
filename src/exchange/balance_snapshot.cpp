// The balance snapshot: one signed account-balance request shared by every
// balance question while it is young, and the free balance, total balance and
// equity read from it. A figure that is no finite number never comes out, and
// an answer that holds no account, or a negative balance, is no snapshot.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/errors.h"
#include "common/settings.h"
#include "exchange/answer_fields.h"
#include "exchange/display_text.h"
#include "exchange/okx_client.h"
#include "exchange/peer_text.h"

namespace zarner {
namespace {

using FieldOrder = std::array<const char*, 3>;

constexpr FieldOrder kAvailableOrder = {"availBal", "availEq", "cashBal"};
constexpr FieldOrder kTotalOrder = {"cashBal", "eq", "availBal"};

// A present balance field as a finite number; anything else is a conversion error.
double balance_figure(const AnswerDocument& value, const char* name, const std::string& ccy, const Secrets& secrets) {
  const std::optional<double> figure = decimal_field(value);
  if (!figure || !std::isfinite(*figure)) {
    throw ExchangeError("OKX balance of " + one_line(redact(ccy, secrets)) + " has a bad " + name + ": " +
                        display_text(redact_document(value, secrets)));
  }
  return *figure;
}

// A cashBal or eq of the row or detail that reads as a negative number fails:
// no account holds less than nothing, and read as none it would close lots
// whose coins are still held.
void require_no_negative_balance(const AnswerDocument& fields, const std::string& owner, const Secrets& secrets) {
  for (const char* name : {"cashBal", "eq"}) {
    const AnswerDocument* value = field_of(fields, name);
    if (is_missing_balance_field(value)) continue;
    const std::optional<double> figure = decimal_field(*value);
    if (figure && *figure < 0.0) {
      throw ExchangeError("OKX balance " + owner + " has a negative " + name + ": " +
                          quoted_body(display_text(*value), secrets));
    }
  }
}

// An answer whose "data" is no list of at least one account, or that shows a
// negative balance, fails the balance request: it would read as holding nothing.
void require_account(const AnswerDocument& document, const Secrets& secrets) {
  const AnswerDocument* rows = data_list(document);
  if (rows == nullptr) {
    throw ExchangeError("OKX balance answer holds no account: " + quoted_body(display_text(document), secrets));
  }
  for (const AnswerDocument& row : *rows) {
    if (!row.is_object()) continue;
    require_no_negative_balance(row, "account", secrets);
    const AnswerDocument* details = field_of(row, "details");
    if (details == nullptr || !details->is_array()) continue;
    for (const AnswerDocument& detail : *details) {
      if (!detail.is_object()) continue;
      const std::string ccy = one_line(redact(field_text(field_of(detail, "ccy")), secrets), 32);
      require_no_negative_balance(detail, "of " + ccy, secrets);
    }
  }
}

// The first detail of the wanted currency (compared in upper case), or nothing.
const AnswerDocument* find_detail(const AnswerDocument& document, const std::string& wanted) {
  const AnswerDocument* rows = data_list(document);
  if (rows == nullptr) return nullptr;
  for (const AnswerDocument& row : *rows) {
    const AnswerDocument* details = field_of(row, "details");
    if (details == nullptr || !details->is_array()) continue;
    for (const AnswerDocument& detail : *details) {
      if (!detail.is_object()) continue;
      if (upper_ascii(field_text(field_of(detail, "ccy"))) == wanted) return &detail;
    }
  }
  return nullptr;
}

// The first present field of the detail in the given order, read as a number;
// 0.0 when all three are missing or the currency is not held.
double lookup_balance(const AnswerDocument& document, const std::string& ccy, const FieldOrder& order,
                      const Secrets& secrets) {
  const std::string wanted = upper_ascii(ccy);
  const AnswerDocument* detail = find_detail(document, wanted);
  if (detail == nullptr) return 0.0;
  for (const char* name : order) {
    const AnswerDocument* value = field_of(*detail, name);
    if (!is_missing_balance_field(value)) return balance_figure(*value, name, wanted, secrets);
  }
  return 0.0;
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
  if (const AnswerDocument* rows = data_list(document)) {
    for (const AnswerDocument& row : *rows) {
      if (!row.is_object()) continue;
      const AnswerDocument* equity = field_of(row, "totalEq");
      if (is_missing_balance_field(equity)) continue;  // counts as 0.0, which never raises the total
      const std::optional<double> figure = decimal_field(*equity);
      if (!figure || !std::isfinite(*figure)) continue;  // a bad row is skipped
      total = std::max(total, *figure);
    }
  }
  return total;
}

}  // namespace zarner
