// OKXClient: construction, the public GET with its error texts, the ticker
// and candle readers built on it, and the test hooks.
#include "exchange/okx_client.h"

#include <algorithm>
#include <cmath>

#include "common/clock.h"
#include "common/errors.h"
#include "common/interrupt.h"
#include "common/parse_rules.h"
#include "common/platform.h"
#include "common/settings.h"
#include "exchange/answer_fields.h"
#include "exchange/display_text.h"
#include "exchange/form_encoding.h"
#include "exchange/peer_text.h"

namespace zarner {

namespace {

std::string env_or_empty(const char* key) { return get_env(key).value_or(""); }

// Runs before the body is decoded, so an error page that is not JSON is still reported by its
// status and URL.
void check_status(const HttpResponse& response, const std::string& url) {
  if (response.status >= 200 && response.status < 300) return;
  const std::string status = std::to_string(response.status);
  // 2xx has already returned, so 302 gets the redirect text, while 1xx, 4xx and 5xx fall through
  // to the general one.
  if (response.status >= 300 && response.status < 400) {
    throw ExchangeError("OKX HTTP " + status + " redirect not followed: GET " + url);
  }
  throw ExchangeError("OKX HTTP " + status + " error: GET " + url);
}

// A whole-number field: a text of digits with an optional sign or a JSON integer.
std::optional<std::int64_t> whole_field(const AnswerDocument& value) {
  if (value.is_number_integer()) {
    // is_number_integer() is true for unsigned values too, and 9223372036854775808 would turn
    // negative in the cast below, so it counts as unreadable.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (!value.is_string()) return std::nullopt;
  try {
    return parse_whole(value.get_ref<const std::string&>());
  } catch (const ParseError&) {
    // An empty result lets the caller word the error with the pair and the offending value.
    return std::nullopt;
  }
}

// Reads indexes 0 and 4 unchecked, so the caller must pass an array of at least 5 elements.
CandleRow candle_row(const AnswerDocument& candle, const std::string& inst_id) {
  const auto ts = whole_field(candle[0]);
  if (!ts) throw ExchangeError("OKX candle of " + inst_id + " has a bad ts: " + display_text(candle[0]));
  const auto close = decimal_field(candle[4]);
  if (!close) throw ExchangeError("OKX candle of " + inst_id + " has a bad close: " + display_text(candle[4]));
  return CandleRow{*ts, *close};
}

}  // namespace

// The credentials are read once here; a later change of the environment does not reach this
// client.
OKXClient::OKXClient()
    : session(std::make_unique<HttpSession>()),
      api_key(env_or_empty("OKX_API_KEY")),
      api_secret(env_or_empty("OKX_API_SECRET")),
      api_passphrase(env_or_empty("OKX_API_PASSPHRASE")),
      sleep_(checked_sleep),
      monotonic_(monotonic_seconds) {}

OKXClient::~OKXClient() = default;

// The lot rules are not dropped here: they outlive the scan.
void OKXClient::begin_scan() { invalidate_balance_cache(); }

void OKXClient::invalidate_balance_cache() {
  _balance_cache_data.reset();
  _balance_cache_time = 0.0;
}

AnswerDocument OKXClient::public_get(const std::string& path, const std::optional<QueryMap>& params) {
  std::string url = settings().BASE_URL + path;
  // Absent and empty params give the same URL, without a bare "?".
  if (params && !params->empty()) {
    // Appended in two steps: GCC 12 at -O3 warns falsely (-Wrestrict) on "?" + text.
    url += '?';
    url += form_encode(*params);
  }
  const HttpResponse response = session->send("GET", url);
  check_status(response, url);
  AnswerDocument answer = decode_answer_object(response.status, response.body, "OKX public API",
                                               "OKX public API returned non-JSON HTTP ", {});
  // OKX can report a failure under HTTP 200, so a good status alone does not make the answer
  // usable.
  if (code_text(answer) != "0") throw ExchangeError("OKX public API error: " + display_text(answer));
  return answer;
}

double OKXClient::last_price(const std::string& inst_id) {
  const AnswerDocument answer = public_get("/api/v5/market/ticker", QueryMap{{"instId", inst_id}});
  const AnswerDocument* data = data_list(answer);
  // A null list and a first entry that is not an object both end as null, and so share one error
  // with a missing "last".
  const AnswerDocument* first = data != nullptr && data->front().is_object() ? &data->front() : nullptr;
  if (first == nullptr || !first->contains("last")) {
    throw ExchangeError("OKX ticker of " + inst_id + " has no 'last'");
  }
  const AnswerDocument& last = (*first)["last"];
  // NaN <= 0.0 is false, so the check below needs isfinite as well as the comparison.
  const auto price = decimal_field(last);
  // A bad quote must never reach a decision or the dust reset.
  if (!price || !std::isfinite(*price) || *price <= 0.0) {
    throw ExchangeError("OKX ticker of " + inst_id + " has a bad last price: " + display_text(last));
  }
  return *price;
}

LotRules OKXClient::lot_rules(const std::string& inst_id) {
  if (const auto kept = lot_rules_.find(inst_id); kept != lot_rules_.end()) return kept->second;
  const AnswerDocument answer =
      public_get("/api/v5/public/instruments", QueryMap{{"instType", "SPOT"}, {"instId", inst_id}});
  const LotRules rules = read_lot_rules(answer, inst_id, answer_secrets());
  // Stored only after read_lot_rules has returned: when it throws, no entry is left and the next
  // call asks again.
  lot_rules_[inst_id] = rules;
  return rules;
}

std::vector<CandleRow> OKXClient::candles(const std::string& inst_id, const std::string& bar, std::int64_t limit) {
  const AnswerDocument answer = public_get(
      "/api/v5/market/candles", QueryMap{{"instId", inst_id}, {"bar", bar}, {"limit", std::to_string(limit)}});
  std::vector<CandleRow> rows;
  // No list gives an empty result here, whereas last_price throws.
  if (const AnswerDocument* data = data_list(answer)) {
    for (const auto& candle : *data) {
      // A row too short for index 4 is skipped, but a full row with a bad ts or close makes the
      // whole call throw.
      if (!candle.is_array() || candle.size() < 5) continue;
      rows.push_back(candle_row(candle, inst_id));
    }
  }
  // Time stamps 3000, 1000, 2000 come out as 1000, 2000, 3000, so the last row is the latest.
  std::stable_sort(rows.begin(), rows.end(), [](const CandleRow& a, const CandleRow& b) { return a.ts < b.ts; });
  return rows;
}

void OKXClient::set_ca_file_for_testing(const std::filesystem::path& file) { session->set_ca_file(file); }

// public_get uses this same session, so the limits bind public requests too.
void OKXClient::set_timeouts_for_testing(long connect_seconds, long stall_seconds, long deadline_seconds) {
  session->set_timeouts(connect_seconds, stall_seconds, deadline_seconds);
}

// The function must not be empty: calling an empty std::function throws std::bad_function_call.
void OKXClient::set_sleep_for_testing(std::function<void(double)> sleep) { sleep_ = std::move(sleep); }

// _balance_cache_time is left as it is, so set the clock before a snapshot is taken, or drop the
// snapshot afterwards.
void OKXClient::set_monotonic_clock_for_testing(std::function<double()> clock) { monotonic_ = std::move(clock); }

}  // namespace zarner
